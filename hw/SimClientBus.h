#pragma once

#include <filesystem>
#include <memory>

#include "hw/Bus.h"
#include "platform/DeviceClient.h"

namespace kova::hw {

// The files of a running kovasim inside its machine folder (run/kova/machine).
std::filesystem::path machineSocket(const std::filesystem::path &machineDir);
std::filesystem::path machineMemory(const std::filesystem::path &machineDir);

// How long a bus client waits for the machine to answer one request before it counts the
// machine as gone.
inline constexpr uint32_t kMachineReplyTimeoutMs = 3000;
// How often a client that lost its machine tries to attach to a new one, at most.
inline constexpr uint32_t kReattachIntervalMs = 250;

// Connects to the machine kovasim serves in machineDir: maps its shared memory for plain card
// memory and opens its socket for everything with a side effect. Fails with
// kFileNotFound when no machine runs there. The bus attaches again to a machine started
// later in the same folder when its machine goes away (see Bus::attachment).
Result<std::unique_ptr<Bus>> connectSimBus(const std::filesystem::path &machineDir);

// One request to the machine's socket; a refused request comes back as its Error.
Result<platform::DeviceReply> callMachine(platform::DeviceHandle &handle, uint32_t code,
                                          std::vector<uint8_t> input);

}  // namespace kova::hw
