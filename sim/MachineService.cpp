/*
 * Serves one bus request at a time: handle() picks a case by control code, has a wire decoder turn
 * the input bytes into arguments, calls the machine with them and packs what comes back into a
 * DeviceReply. Arguments that do not decode end in malformed() before the machine is touched.
 * Results leave through answer(), failures through refuse(), which carries a status and a readable
 * reason. The service keeps nothing between requests but its reference to the machine, so all
 * lasting effects live there.
 */
#include "sim/MachineService.h"

#include "hw/SimWire.h"

namespace kova::sim {

using platform::DeviceReply;
namespace winerror = platform::winerror;
namespace wire = hw::simwire;

namespace {

DeviceReply answer(std::vector<uint8_t> output) {
    DeviceReply reply;
    // The size is read before the move below; read afterwards, it would no longer describe the
    // reply's bytes.
    reply.bytesReturned = static_cast<uint32_t>(output.size());
    reply.output = std::move(output);
    return reply;
}

// The reason travels as plain output bytes without a terminating zero, so bytesReturned is the
// only mark of its length.
DeviceReply refuse(uint32_t status, const std::string &reason) {
    DeviceReply reply;
    reply.status = status;
    reply.output.assign(reason.begin(), reason.end());
    reply.bytesReturned = static_cast<uint32_t>(reply.output.size());
    return reply;
}

DeviceReply refuse(const platform::Error &error) {
    return refuse(error.code, error.message);
}

DeviceReply malformed() {
    return refuse(winerror::kInvalidParameter, "malformed request");
}

}  // namespace

// The machine reports only whether it knows the name. An unknown name becomes kFileNotFound with
// the name quoted in the reason, and success is an empty answer.
DeviceReply MachineService::lineFault(const wire::LineFaultArgs &args) {
    using Action = wire::LineFaultArgs;
    bool found = false;
    switch (args.action) {
        case Action::kCut:
        case Action::kMend:
            // One call serves both actions: kCut passes true and kMend false.
            found = machine_.setLineCut(args.name, args.action == Action::kCut);
            break;
        case Action::kErrorRate:
            // The value counts errors in a billion, so that an integer can carry a small rate:
            // 1000000 becomes 0.001.
            found = machine_.setLineErrorRate(args.name, args.value / 1e9);
            break;
        default:
            // Here the value selects the signal: 0 is DCD, any other value CTS. kHoldLow pulls it
            // low; any other action that lands here lets it go.
            found = machine_.holdModemSignalLow(
                args.name, args.value == 0 ? line::ModemSignal::Dcd : line::ModemSignal::Cts,
                args.action == Action::kHoldLow);
            break;
    }
    if (!found) {
        // The wording depends on the numeric order of the actions: kHoldLow and those above it
        // speak of a line end, those below it of a line. A new action must be numbered with that
        // in mind.
        return refuse(winerror::kFileNotFound,
                      (args.action >= Action::kHoldLow ? "no line end \"" : "no line \"") +
                          args.name + "\" in this machine");
    }
    return answer({});
}

// Fields are separated by two spaces and each card ends with a newline; without cards the text is
// empty.
std::string MachineService::cardsText(const std::vector<CardStatus> &cards) {
    std::string text;
    for (const CardStatus &card : cards) {
        text += card.name + "  " + card.model + "  " + card.location + "  " + card.window + "  " +
                card.processor + "\n";
    }
    return text;
}

DeviceReply MachineService::handle(platform::ClientId client,
                                   const platform::DeviceRequest &request) {
    const std::vector<uint8_t> &in = request.input;
    switch (request.controlCode) {
        case wire::kPortRead: {
            // The flag tells the decoder whether a value belongs to the request: false for the
            // read, true for the write, which goes on to use args->value.
            auto args = wire::decodePort(in, false);
            return args ? answer({machine_.portRead(args->port)}) : malformed();
        }
        case wire::kPortWrite: {
            auto args = wire::decodePort(in, true);
            if (!args) {
                return malformed();
            }
            machine_.portWrite(args->port, args->value);
            return answer({});
        }
        case wire::kDeviceRead: {
            auto args = wire::decodeDevice(in, false);
            return args ? answer(wire::encodeU32(machine_.deviceRead(args->address, args->width)))
                        : malformed();
        }
        case wire::kDeviceWrite: {
            auto args = wire::decodeDevice(in, true);
            if (!args) {
                return malformed();
            }
            machine_.deviceWrite(args->address, args->width, args->value);
            return answer({});
        }
        case wire::kPciConfig: {
            auto args = wire::decodeBusArgs(in, false);
            if (!args) {
                return malformed();
            }
            // Only the low 32 bits of the value reach pciConfig, whereas kTranslate passes the
            // same field on without narrowing it.
            auto space = machine_.pciConfig(args->bus, static_cast<uint32_t>(args->value));
            return space ? answer(std::move(*space)) : refuse(space.error());
        }
        case wire::kTranslate: {
            auto args = wire::decodeBusArgs(in, true);
            if (!args) {
                return malformed();
            }
            auto physical = machine_.translate(args->bus, args->value);
            return physical ? answer(wire::encodeU64(*physical)) : refuse(physical.error());
        }
        case wire::kCheckMapping: {
            auto args = wire::decodeRange(in);
            if (!args) {
                return malformed();
            }
            platform::Status allowed = machine_.checkMapping(args->base, args->length);
            return allowed ? answer({}) : refuse(allowed.error());
        }
        case wire::kClaim: {
            auto args = wire::decodeClaim(in);
            // A conflict is not a refusal: it travels inside the encoded claim answer, so a client
            // has to decode that to learn whether it got the ranges. The client id comes from the
            // caller and not from the request bytes, which lets disconnected() release the claims
            // under the same id.
            return args ? answer(wire::encodeClaimAnswer(
                              machine_.claim(client, args->owner, args->list)))
                        : malformed();
        }
        case wire::kListCards: {
            std::string text = cardsText(machine_.cards());
            return answer(std::vector<uint8_t>(text.begin(), text.end()));
        }
        case wire::kDumpMemory: {
            auto args = wire::decodeDump(in);
            if (!args) {
                return malformed();
            }
            auto bytes = machine_.dump(args->card, args->offset, args->length);
            if (!bytes) {
                return refuse(bytes.error());
            }
            // The memory goes out in bulk instead of output, so bytesReturned keeps its default
            // and does not give the dump's length.
            DeviceReply reply;
            reply.bulk = std::move(*bytes);
            return reply;
        }
        case wire::kStrays:
            return answer(wire::encodeStrays(machine_.strays()));
        case wire::kTcpEnds: {
            std::string text;
            for (const tcp::TcpEndStatus &end : machine_.tcpEnds()) {
                text += tcp::describe(end) + "\n";
            }
            return answer(std::vector<uint8_t>(text.begin(), text.end()));
        }
        case wire::kLineFault: {
            auto args = wire::decodeLineFault(in);
            return args ? lineFault(*args) : malformed();
        }
        case wire::kLineCapture: {
            auto args = wire::decodeCapture(in);
            if (!args) {
                return malformed();
            }
            // Any action other than kStart stops the capture, and the file name is then ignored.
            platform::Status done = args->action == wire::CaptureArgs::kStart
                                        ? machine_.startCapture(args->line, args->file)
                                        : machine_.stopCapture(args->line);
            return done ? answer({}) : refuse(done.error());
        }
        default:
            return refuse(winerror::kInvalidFunction,
                          "unknown request " + std::to_string(request.controlCode));
    }
}

}  // namespace kova::sim
