#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/protocol/CommandBlock.h"

// The frames of the BSC line as the codec sees them.
namespace kova::bsc {

using protocol::TextEnd;

enum class FrameKind : uint8_t {
    Enq,      // ENQ, possibly after a prefix (poll or select addresses, an identification)
    Eot,      // EOT
    Nak,      // NAK
    Ack0,     // DLE ACK0
    Ack1,     // DLE ACK1
    Wack,     // DLE WACK
    Rvi,      // DLE RVI
    Ttd,      // STX ENQ
    Disc,     // DLE EOT
    Text,     // a text block: [SOH heading] STX or DLE STX, text, ETX / ETB / ITB, block check
    Unknown,  // a frame whose basic type could not be decoded
};

// The frame kinds that have no text: what control() of the encoder sends.
constexpr bool isControlKind(FrameKind kind) {
    return kind != FrameKind::Text && kind != FrameKind::Unknown;
}

// "ENQ", "EOT", "NAK", "ACK0", "ACK1", "WACK", "RVI", "TTD", "DISC", "TEXT", "UNKNOWN".
std::string_view frameKindName(FrameKind kind);

// How a received frame came through.
enum class FrameStatus : uint8_t {
    Good,
    BadBlockCheck,  // text block whose block check did not match: its text must not be used
    TooLong,        // text block longer than the decoder accepts: its text was dropped
    Aborted,        // text block ended by ENQ (or DLE ENQ) instead of an ending character
    BadFormat,      // a character that has no place where it stood; the frame was given up
};

std::string_view frameStatusName(FrameStatus status);

// A frame taken from the line.
struct Frame {
    FrameKind kind = FrameKind::Unknown;
    FrameStatus status = FrameStatus::Good;
    // Text: the text with transparent DLE doubling removed and SYN fill dropped.
    // Enq, Nak, Ack0: the prefix before the frame (empty for the plain frame).
    std::vector<uint8_t> text;
    // Text begun with SOH: the heading between SOH and STX.
    std::vector<uint8_t> heading;
    bool hasHeading = false;
    TextEnd end = TextEnd::Etx;  // Text: how the block ended
    bool transparent = false;    // Text: DLE STX ... DLE ETX/ETB/ITB
    bool afterItb = false;       // Text: the block followed an ITB block of the same transmission

    bool good() const { return status == FrameStatus::Good; }
    bool operator==(const Frame &) const = default;
};

// One block of a text transmission as the encoder takes it.
struct TextBlock {
    std::span<const uint8_t> text;
    bool transparent = false;
    // When not empty, the block begins SOH heading before its STX.
    std::span<const uint8_t> heading = {};
};

}  // namespace kova::bsc
