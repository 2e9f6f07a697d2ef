/*
 * Sends one control request at a time to the simulated machine that runs in a directory, and turns
 * the answer into text or a plain status. The public functions go through ask(), which connects
 * anew for each request, so nothing is kept between calls. Queries return the reply's bytes as
 * text or format them first, while the fault calls share fault() and the two capture calls share
 * capture(). Arguments that can be judged here, such as an error rate or a capture's line name,
 * are refused before a connection is made.
 */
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
        // Only nothing at the socket means no machine; a refusal (no permission to connect)
        // is said as it is.
        if (handle.error().code == platform::winerror::kFileNotFound) {
            return platform::Error{platform::winerror::kFileNotFound,
                                   "no simulated machine runs in " + machineDir.string()};
        }
        return platform::Error{handle.error().code, "cannot reach the simulated machine in " +
                                                        machineDir.string() + ": " +
                                                        handle.error().message};
    }
    // Errors from the call itself go back unchanged; the directory is added above for a failed
    // connection only.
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

Result<std::string> tcpEnds(const fs::path &machineDir) {
    auto reply = ask(machineDir, wire::kTcpEnds, {});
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
    // Memory comes back in the reply's bulk part, not in output as for the text queries. The loops
    // go by the bytes that arrived, not by length: 20 bytes print one full line and one of four,
    // and an empty reply gives an empty string.
    const std::vector<uint8_t> &bytes = reply->bulk;
    for (size_t line = 0; line < bytes.size(); line += 16) {
        char head[16];
        // Addresses count from the offset asked for, so with offset 0xF000 the second line starts
        // with 0000F010.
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
    // A reply that does not decode is an error, so it cannot pass for a count of zero.
    auto counts = wire::decodeStrays(reply->output);
    if (!counts) {
        return platform::Error{platform::winerror::kInvalidData, "malformed answer"};
    }
    return "memory " + std::to_string(counts->memory) + "\nports " + std::to_string(counts->ports) +
           "\n";
}

namespace {

// The reply's content is dropped: a reply without an error is the whole success.
platform::Status fault(const fs::path &machineDir, const wire::LineFaultArgs &args) {
    auto reply = ask(machineDir, wire::kLineFault, wire::encodeLineFault(args));
    if (!reply) {
        return reply.error();
    }
    return {};
}

}  // namespace

platform::Status cutLine(const fs::path &machineDir, const std::string &line, bool cut) {
    // The middle field carries a number for the other faults; cutting and mending have none, so it
    // is 0.
    return fault(machineDir,
                 {cut ? wire::LineFaultArgs::kCut : wire::LineFaultArgs::kMend, 0, line});
}

platform::Status setErrorRate(const fs::path &machineDir, const std::string &line, double rate) {
    // The negated range test also refuses NaN, which fails both comparisons and could not be
    // converted to an integer below.
    if (!(rate >= 0.0 && rate <= 1.0)) {
        return platform::Error{platform::winerror::kInvalidParameter,
                               "an error rate is a probability from 0 to 1"};
    }
    // The rate travels in billionths, rounded to the nearest: 0.001 becomes 1000000, and the
    // largest, 1.0, becomes 1000000000, which still fits 32 bits.
    return fault(machineDir,
                 {wire::LineFaultArgs::kErrorRate, static_cast<uint32_t>(rate * 1e9 + 0.5), line});
}

platform::Status holdSignal(const fs::path &machineDir, const std::string &end, bool cts,
                            bool low) {
    // The number picks the signal, 1 for CTS and 0 for DCD, and the name is that of a line end,
    // not of a line.
    return fault(machineDir, {low ? wire::LineFaultArgs::kHoldLow : wire::LineFaultArgs::kFollow,
                              cts ? 1u : 0u, end});
}

namespace {

platform::Status capture(const fs::path &machineDir, const wire::CaptureArgs &args) {
    if (args.line.empty() || args.line.size() > 255) {
        return platform::Error{platform::winerror::kInvalidParameter,
                               "a line name has 1 to 255 characters"};
    }
    auto reply = ask(machineDir, wire::kLineCapture, wire::encodeCapture(args));
    if (!reply) {
        return reply.error();
    }
    return {};
}

}  // namespace

platform::Status startCapture(const fs::path &machineDir, const std::string &line,
                              const fs::path &file) {
    std::error_code ec;
    // The machine is another process and may have another working directory, so a relative name
    // has to be resolved on this side.
    fs::path absolute = fs::absolute(file, ec);
    if (ec || file.empty()) {
        return platform::Error{platform::winerror::kInvalidParameter,
                               "cannot place the capture file \"" + file.string() + "\""};
    }
    // Normalizing works on the text alone, so the file need not exist yet: /tmp/a/../b.cap is sent
    // as /tmp/b.cap.
    return capture(machineDir, {wire::CaptureArgs::kStart, line, absolute.lexically_normal()});
}

platform::Status stopCapture(const fs::path &machineDir, const std::string &line) {
    return capture(machineDir, {wire::CaptureArgs::kStop, line, ""});
}

}  // namespace kova::sim::ctl
