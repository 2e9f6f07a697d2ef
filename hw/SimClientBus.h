#pragma once

#include <filesystem>
#include <memory>

#include "hw/Bus.h"
#include "platform/DeviceClient.h"

namespace kova::hw {

// The files of a running kovasim inside its machine folder (run/kova/machine).
std::filesystem::path machineSocket(const std::filesystem::path &machineDir);
std::filesystem::path machineMemory(const std::filesystem::path &machineDir);

// Connects to the machine kovasim serves in machineDir: maps its shared memory for plain card
// memory and opens its socket for everything with a side effect. Fails with
// kFileNotFound when no machine runs there.
Result<std::unique_ptr<Bus>> connectSimBus(const std::filesystem::path &machineDir);

// One request to the machine's socket; a refused request comes back as its Error.
Result<platform::DeviceReply> callMachine(platform::DeviceHandle &handle, uint32_t code,
                                          std::vector<uint8_t> input);

}  // namespace kova::hw
