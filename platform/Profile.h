#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Result.h"

// Private profile (INI) files with the semantics the tools rely on:
//
// - A file named without a folder ("kova.ini") lives in etc/kova/ under the system root; a
//   name with a "/" is an ordinary host path, used as it stands.
// - Sections and keys compare without regard to case. Blanks around keys and values are
//   ignored, and a value enclosed in matching quotes loses them. Lines starting with ';' are
//   comments. The first occurrence of a section or key counts.
// - Reads of missing files, sections or keys give the caller's default.
// - A write creates the file, section or key when missing, changes only that key's line and
//   keeps every other line of the file as it was; the file is replaced as a whole (new file,
//   then rename), under a lock against other writers.
namespace kova::platform::profile {

std::filesystem::path pathOf(std::string_view fileName);

// The integer read: optional blanks and sign, then decimal digits up to the first non-digit;
// a "0x" prefix reads hexadecimal; a present but empty value reads 0; a missing key gives
// defaultValue. A negative number comes back as its 32-bit two's complement.
uint32_t getInt(std::string_view section, std::string_view key, int32_t defaultValue,
                std::string_view fileName);

// The string read: the value, or defaultValue when missing.
std::string getString(std::string_view section, std::string_view key,
                      std::string_view defaultValue, std::string_view fileName);

// The string read into a caller's buffer of bufferSize bytes: at most bufferSize - 1
// characters are kept (the terminator takes the last byte), as the tools' fixed buffers do.
std::string getString(std::string_view section, std::string_view key,
                      std::string_view defaultValue, std::size_t bufferSize,
                      std::string_view fileName);

// Writes key = value in section. No value deletes the key. Returns false when the file
// cannot be written (nothing is changed then).
bool writeString(std::string_view section, std::string_view key,
                 std::optional<std::string_view> value, std::string_view fileName);

// The same write with the reason when it fails: kInvalidParameter for a name or value that
// would change the file's structure; an access or lock failure (kWaitTimeout when another
// writer holds the file's lock too long) names the file.
Status setString(std::string_view section, std::string_view key,
                 std::optional<std::string_view> value, std::string_view fileName);

// Deletes a whole section; false when the file cannot be written.
bool deleteSection(std::string_view section, std::string_view fileName);

}  // namespace kova::platform::profile
