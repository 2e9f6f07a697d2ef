#pragma once

#include <cstddef>
#include <string_view>

#include "common/protocol/BscConfig.h"
#include "platform/Result.h"

// The configuration file of a card: exactly the 48 bytes of its BscConfig, no header, no
// length, no checksum.
namespace kova::settings {

// Reads the first 48 bytes of the file over the record. A shorter file is read as far as it
// goes and the rest of the record keeps its contents; a longer one is read to its 48th byte.
// Returns the number of bytes taken. On failure (no name, a name too long for this system,
// the file cannot be opened or read, a folder) the record is left as it was.
platform::Result<std::size_t> loadBscConfigFile(std::string_view path, protocol::BscConfig &record);

// Writes exactly the 48 bytes of the record. The bytes go to a new file in the same folder
// that then replaces the old one, so a crash never leaves a half-written configuration; a
// symbolic link is followed to its target, which is replaced. Fails with a clear message for
// no name, a name too long for this system, or a file that cannot be written.
platform::Status saveBscConfigFile(std::string_view path, const protocol::BscConfig &record);

}  // namespace kova::settings
