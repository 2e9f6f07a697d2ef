#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Profile.h"
#include "platform/Result.h"

// The INI half of the card settings store: "kova.ini", in the folder of the private profile
// files. Values are text; numbers are unsigned decimal. Paths are read whole: the system never
// cuts a stored path to a fixed buffer.
namespace kova::settings::kovaini {

inline constexpr std::string_view kFile = "kova.ini";

inline constexpr std::string_view kSectionVexa = "VEXA";
inline constexpr std::string_view kKeyTimeout = "KOVA_timeout_in_seconds";
inline constexpr uint32_t kDefaultTimeoutSeconds = 10;

inline constexpr std::string_view kSectionTrevan = "TREVAN";
inline constexpr std::string_view kKeyDefaultDirectory = "default_directory";

inline constexpr std::string_view kSectionGalvor = "GALVOR";
inline constexpr std::string_view kKeyCode310 = "code_310";
inline constexpr std::string_view kKeyTestCode310 = "test_code_310";
inline constexpr std::string_view kKeyCode440 = "code_440";

// Keys of the per-card sections "kova0" to "kova15".
inline constexpr std::string_view kKeyConfigFile = "bscv2_config_file";
inline constexpr std::string_view kKeyWindowSegment = "window_segment";
inline constexpr std::string_view kKeyWindowOffset = "window_offset";
inline constexpr std::string_view kKeyIoPort = "io_port";
inline constexpr std::string_view kKeyWindowSize = "window_size";

// "kova" followed by the card number in decimal.
std::string cardSection(unsigned card);

// A string value of kova.ini; empty when absent.
std::string readString(std::string_view section, std::string_view key);
// The value as stored, or nothing when the key is absent.
std::optional<std::string> findString(std::string_view section, std::string_view key);

// Writes a string value (no value deletes the key). Every write reports its failure, with a
// sentence that names kova.ini and the reason, and then changes nothing.
platform::Status writeString(std::string_view section, std::string_view key,
                             std::optional<std::string_view> value);
// Several values as one change of the file: all of them or none.
platform::Status writeStrings(std::span<const platform::profile::Entry> entries);

// [kovaN] bscv2_config_file: card N's configuration file; empty means none.
std::string readConfigFileName(unsigned card);
platform::Status writeConfigFileName(unsigned card, std::string_view fileName);

// [TREVAN] default_directory.
std::string readDefaultDirectory();

// [VEXA] KOVA_timeout_in_seconds, default 10; written as "%u" text.
uint32_t readTimeoutSeconds();
platform::Status writeTimeoutSeconds(uint32_t seconds);

}  // namespace kova::settings::kovaini
