/*
 * Turns requests and replies of the machine's socket into bytes and back, at fixed little-endian
 * offsets and without shared state. Encoders size the buffer first and then fill it; decoders test
 * the length before they read a field and return nothing on a mismatch. Both halves of a pair
 * repeat the same offsets, so a layout change must be made in both. The withValue and wideValue
 * flags are not in the bytes, so both ends must choose them alike for a given request.
 */
#include "hw/SimWire.h"

#include "common/protocol/LittleEndian.h"

namespace kova::hw::simwire {

namespace {

using protocol::getU16;
using protocol::getU32;
using protocol::getU8;
using protocol::putU16;
using protocol::putU32;
using protocol::putU8;

// Kind, interface, bus number, start and length: 1 + 1 + 4 + 8 + 8 bytes. sizeof(ResourceRange)
// would not do, as the struct may contain padding.
constexpr size_t kRangeRecord = 22;

// The low word comes first: bytes 00 00 0D 00 00 00 00 00 give 0xD0000. The high word is widened
// before the shift because shifting a 32-bit value by 32 is undefined.
uint64_t getU64(std::span<const uint8_t> in, size_t offset) {
    return uint64_t{getU32(in, offset)} | (uint64_t{getU32(in, offset + 4)} << 32);
}

void putU64(std::span<uint8_t> out, size_t offset, uint64_t value) {
    putU32(out, offset, static_cast<uint32_t>(value));
    putU32(out, offset + 4, static_cast<uint32_t>(value >> 32));
}

}  // namespace

std::vector<uint8_t> encodePort(const PortArgs &args, bool withValue) {
    std::vector<uint8_t> out(withValue ? 3 : 2);
    putU16(out, 0, args.port);
    if (withValue) {
        putU8(out, 2, args.value);
    }
    return out;
}

std::optional<PortArgs> decodePort(std::span<const uint8_t> in, bool withValue) {
    // The size must match exactly, so a write without its value byte and a read with an extra byte
    // are both refused.
    if (in.size() != (withValue ? 3u : 2u)) {
        return std::nullopt;
    }
    return PortArgs{getU16(in, 0), withValue ? getU8(in, 2) : uint8_t{0}};
}

std::vector<uint8_t> encodeDevice(const DeviceArgs &args, bool withValue) {
    std::vector<uint8_t> out(withValue ? 13 : 9);
    putU64(out, 0, args.address);
    putU8(out, 8, args.width);
    if (withValue) {
        putU32(out, 9, args.value);
    }
    return out;
}

std::optional<DeviceArgs> decodeDevice(std::span<const uint8_t> in, bool withValue) {
    if (in.size() != (withValue ? 13u : 9u)) {
        return std::nullopt;
    }
    DeviceArgs args{getU64(in, 0), getU8(in, 8), withValue ? getU32(in, 9) : 0};
    // encodeDevice() writes any width; the limit to 1 or 4 is kept here, so a decoded request
    // never holds another one.
    if (args.width != 1 && args.width != 4) {
        return std::nullopt;
    }
    return args;
}

std::vector<uint8_t> encodePciConfig(uint32_t bus, uint32_t slot) {
    std::vector<uint8_t> out(8);
    putU32(out, 0, bus);
    putU32(out, 4, slot);
    return out;
}

std::vector<uint8_t> encodeTranslate(uint32_t bus, uint64_t busAddress) {
    std::vector<uint8_t> out(12);
    putU32(out, 0, bus);
    putU64(out, 4, busAddress);
    return out;
}

// Reads what encodePciConfig() and encodeTranslate() write. They differ in the second field: a
// 4-byte slot makes 8 bytes in all, an 8-byte bus address makes 12.
std::optional<BusArgs> decodeBusArgs(std::span<const uint8_t> in, bool wideValue) {
    if (in.size() != (wideValue ? 12u : 8u)) {
        return std::nullopt;
    }
    return BusArgs{getU32(in, 0), wideValue ? getU64(in, 4) : getU32(in, 4)};
}

std::vector<uint8_t> encodeRange(const RangeArgs &args) {
    std::vector<uint8_t> out(16);
    putU64(out, 0, args.base);
    putU64(out, 8, args.length);
    return out;
}

std::optional<RangeArgs> decodeRange(std::span<const uint8_t> in) {
    if (in.size() != 16) {
        return std::nullopt;
    }
    return RangeArgs{getU64(in, 0), getU64(in, 8)};
}

std::vector<uint8_t> encodeClaim(const ClaimArgs &args) {
    // Two ranges take 8 + 22 * 2 = 52 bytes. The limit on their number is not tested here but by
    // the sender and by decodeClaim().
    std::vector<uint8_t> out(8 + kRangeRecord * args.list.size());
    putU32(out, 0, args.owner);
    putU32(out, 4, static_cast<uint32_t>(args.list.size()));
    size_t at = 8;
    for (const ResourceRange &range : args.list) {
        putU8(out, at, static_cast<uint8_t>(range.kind));
        putU8(out, at + 1, static_cast<uint8_t>(range.interface));
        putU32(out, at + 2, range.busNumber);
        putU64(out, at + 6, range.start);
        putU64(out, at + 14, range.length);
        at += kRangeRecord;
    }
    return out;
}

std::optional<ClaimArgs> decodeClaim(std::span<const uint8_t> in) {
    if (in.size() < 8) {
        return std::nullopt;
    }
    uint32_t count = getU32(in, 4);
    // The count is bounded before it is multiplied, and the total must then fit exactly, so the
    // loop stays inside the input. A count of 0 with just the 8 header bytes gives an empty list.
    if (count > kMaxClaimRanges || in.size() != 8 + kRangeRecord * count) {
        return std::nullopt;
    }
    ClaimArgs args;
    args.owner = getU32(in, 0);
    size_t at = 8;
    for (uint32_t i = 0; i < count; ++i, at += kRangeRecord) {
        ResourceRange range;
        uint8_t kind = getU8(in, at);
        uint8_t interface = getU8(in, at + 1);
        // Tested before the casts, so that only declared enumerators get into a ResourceRange. One
        // bad range refuses the whole claim.
        if ((kind != 1 && kind != 3) || (interface != 1 && interface != 5)) {
            return std::nullopt;
        }
        range.kind = static_cast<ResourceKind>(kind);
        range.interface = static_cast<BusInterface>(interface);
        range.busNumber = getU32(in, at + 2);
        range.start = getU64(in, at + 6);
        range.length = getU64(in, at + 14);
        args.list.push_back(range);
    }
    return args;
}

std::vector<uint8_t> encodeDump(const DumpArgs &args) {
    std::vector<uint8_t> out(8 + args.card.size());
    putU32(out, 0, args.offset);
    putU32(out, 4, args.length);
    for (size_t i = 0; i < args.card.size(); ++i) {
        out[8 + i] = static_cast<uint8_t>(args.card[i]);
    }
    return out;
}

std::optional<DumpArgs> decodeDump(std::span<const uint8_t> in) {
    // The name is whatever follows the 8 header bytes, at most 256 bytes. Unlike the name of a
    // line fault, it may be empty.
    if (in.size() < 8 || in.size() > 8 + 256) {
        return std::nullopt;
    }
    DumpArgs args{getU32(in, 0), getU32(in, 4), std::string(in.begin() + 8, in.end())};
    if (args.length > kMaxDumpLength) {
        return std::nullopt;
    }
    return args;
}

std::vector<uint8_t> encodeU32(uint32_t value) {
    std::vector<uint8_t> out(4);
    putU32(out, 0, value);
    return out;
}

std::vector<uint8_t> encodeU64(uint64_t value) {
    std::vector<uint8_t> out(8);
    putU64(out, 0, value);
    return out;
}

std::optional<uint32_t> decodeU32(std::span<const uint8_t> in) {
    if (in.size() != 4) {
        return std::nullopt;
    }
    return getU32(in, 0);
}

std::optional<uint64_t> decodeU64(std::span<const uint8_t> in) {
    if (in.size() != 8) {
        return std::nullopt;
    }
    return getU64(in, 0);
}

std::vector<uint8_t> encodeClaimAnswer(const ClaimAnswer &answer) {
    std::vector<uint8_t> out(1 + answer.detail.size());
    out[0] = answer.conflict ? 1 : 0;
    std::copy(answer.detail.begin(), answer.detail.end(), out.begin() + 1);
    return out;
}

std::optional<ClaimAnswer> decodeClaimAnswer(std::span<const uint8_t> in) {
    // The first byte must be exactly 0 or 1. The rest is the detail text without a terminator, and
    // may be empty.
    if (in.empty() || in[0] > 1) {
        return std::nullopt;
    }
    return ClaimAnswer{in[0] == 1, std::string(in.begin() + 1, in.end())};
}

std::vector<uint8_t> encodeStrays(const StrayCounts &counts) {
    std::vector<uint8_t> out(16);
    putU64(out, 0, counts.memory);
    putU64(out, 8, counts.ports);
    return out;
}

std::optional<StrayCounts> decodeStrays(std::span<const uint8_t> in) {
    if (in.size() != 16) {
        return std::nullopt;
    }
    return StrayCounts{getU64(in, 0), getU64(in, 8)};
}

std::vector<uint8_t> encodeLineFault(const LineFaultArgs &args) {
    std::vector<uint8_t> out(5 + args.name.size());
    putU8(out, 0, args.action);
    putU32(out, 1, args.value);
    std::copy(args.name.begin(), args.name.end(), out.begin() + 5);
    return out;
}

std::optional<LineFaultArgs> decodeLineFault(std::span<const uint8_t> in) {
    // Five fixed bytes and a name of 1 to 256 bytes.
    if (in.size() < 6 || in.size() > 5 + 256) {
        return std::nullopt;
    }
    LineFaultArgs args{getU8(in, 0), getU32(in, 1), std::string(in.begin() + 5, in.end())};
    // What value may hold depends on the action. An error rate ends at 1000000000 parts per
    // billion, a rate of one; the two signal actions take 0 or 1; cut and mend accept any value.
    // The last test relies on kHoldLow and kFollow having the highest numbers, so keep that in
    // mind when adding an action.
    if (args.action < LineFaultArgs::kCut || args.action > LineFaultArgs::kFollow ||
        (args.action == LineFaultArgs::kErrorRate && args.value > 1000000000u) ||
        (args.action >= LineFaultArgs::kHoldLow && args.value > 1)) {
        return std::nullopt;
    }
    return args;
}

std::vector<uint8_t> encodeCapture(const CaptureArgs &args) {
    std::vector<uint8_t> out(2 + args.line.size() + args.file.size());
    putU8(out, 0, args.action);
    // The length has one byte, so the line name may have 255 bytes at most; the decoder needs it
    // to find where the path begins.
    putU8(out, 1, static_cast<uint8_t>(args.line.size()));
    std::copy(args.line.begin(), args.line.end(), out.begin() + 2);
    std::copy(args.file.begin(), args.file.end(), out.begin() + 2 + args.line.size());
    return out;
}

std::optional<CaptureArgs> decodeCapture(std::span<const uint8_t> in) {
    if (in.size() < 3 || in.size() > 2 + 255 + 4096) {
        return std::nullopt;
    }
    std::size_t nameLength = getU8(in, 1);
    // The name may end exactly where the input ends, which leaves the path empty as a stop needs:
    // action 2, length 3 and three name bytes make 5 bytes.
    if (nameLength == 0 || 2 + nameLength > in.size()) {
        return std::nullopt;
    }
    CaptureArgs args{getU8(in, 0), std::string(in.begin() + 2, in.begin() + 2 + nameLength),
                     std::string(in.begin() + 2 + nameLength, in.end())};
    bool withFile = !args.file.empty();
    // A start needs a path that begins with a slash; emptiness is tested first because front() on
    // an empty string is undefined. A stop must carry no path, and other actions are refused.
    if ((args.action == CaptureArgs::kStart && (!withFile || args.file.front() != '/')) ||
        (args.action == CaptureArgs::kStop && withFile) ||
        (args.action != CaptureArgs::kStart && args.action != CaptureArgs::kStop)) {
        return std::nullopt;
    }
    return args;
}

}  // namespace kova::hw::simwire
