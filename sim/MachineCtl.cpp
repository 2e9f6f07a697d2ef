#include "sim/MachineCtl.h"

#include <cstdio>

#include "hw/SimClientBus.h"
#include "hw/SimWire.h"

namespace kova::sim::ctl {

namespace fs = std::filesystem;
using platform::Result;
namespace wire = hw::simwire;

namespace {

Result<platform::DeviceReply> ask(const fs::path &machineDir, uint32_t code,
                                  std::vector<uint8_t> input) {
    auto handle = platform::DeviceHandle::openPath(hw::machineSocket(machineDir).string());
    if (!handle) {
        return platform::Error{platform::winerror::kFileNotFound,
                               "no simulated machine runs in " + machineDir.string()};
    }
    return hw::callMachine(*handle, code, std::move(input));
}

}  // namespace

Result<std::string> cards(const fs::path &machineDir) {
    auto reply = ask(machineDir, wire::kListCards, {});
    if (!reply) {
        return reply.error();
    }
    return std::string(reply->output.begin(), reply->output.end());
}

Result<std::string> dump(const fs::path &machineDir, const std::string &card, uint32_t offset,
                         uint32_t length) {
    auto reply = ask(machineDir, wire::kDumpMemory, wire::encodeDump({offset, length, card}));
    if (!reply) {
        return reply.error();
    }
    std::string text;
    const std::vector<uint8_t> &bytes = reply->bulk;
    for (size_t line = 0; line < bytes.size(); line += 16) {
        char head[16];
        std::snprintf(head, sizeof head, "%08zX ", offset + line);
        text += head;
        for (size_t i = line; i < bytes.size() && i < line + 16; ++i) {
            char byte[4];
            std::snprintf(byte, sizeof byte, " %02X", bytes[i]);
            text += byte;
        }
        text += "\n";
    }
    return text;
}

Result<std::string> strays(const fs::path &machineDir) {
    auto reply = ask(machineDir, wire::kStrays, {});
    if (!reply) {
        return reply.error();
    }
    auto counts = wire::decodeStrays(reply->output);
    if (!counts) {
        return platform::Error{platform::winerror::kInvalidData, "malformed answer"};
    }
    return "memory " + std::to_string(counts->memory) + "\nports " + std::to_string(counts->ports) +
           "\n";
}

}  // namespace kova::sim::ctl
