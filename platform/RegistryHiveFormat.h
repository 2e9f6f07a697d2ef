#pragma once

#include <string>
#include <string_view>

#include "platform/RegistryHive.h"
#include "platform/Result.h"

// The text form of the registry hive file; RegistryHiveFormat.cpp describes it in full.
namespace kova::platform::hiveformat {

// The first line of every hive file: the format's name and version.
inline constexpr std::string_view kHeader = "KOVA-REGISTRY 1";
// The last line; a file without it was cut short.
inline constexpr std::string_view kEndMarker = "END";

// Reads a hive file's text. Any fault gives kRegistryCorrupt with a message that names
// fileName and the line (counted from 1) where the fault is.
Result<RegistryHive> parse(std::string_view text, const std::string &fileName);

// The text of a hive; parse() reads it back to the same hive.
std::string format(const RegistryHive &hive);

}  // namespace kova::platform::hiveformat
