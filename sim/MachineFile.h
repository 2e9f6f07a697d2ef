#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Result.h"
#include "sim/MachineConfig.h"

namespace kova::sim {

// Reads a machine file (sim/README.md lists its sections and keys). Every complaint names
// the file, the line and the reason ("machine.ini:7: unknown key \"widow\" in [card.a]"),
// and a file with any complaint gives no machine at all.
platform::Result<MachineConfig> parseMachineFile(std::string_view text,
                                                 const std::string &fileName);

// The largest machine file read: far above any real machine's description, and a bound on
// what a wrong path (a device, a huge file) can make kovasim hold. Only regular files are
// read; a FIFO or device is refused without waiting on it.
inline constexpr std::size_t kMaxMachineFileBytes = 1 << 20;
platform::Result<MachineConfig> loadMachineFile(const std::filesystem::path &path);

}  // namespace kova::sim
