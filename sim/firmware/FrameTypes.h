#pragma once

#include "common/protocol/OperationalStats.h"
#include "sim/bsc/Frame.h"

// Which counter of the frame-type statistics a frame of the codec goes to.
namespace kova::sim::bscv2 {

// The type counted for a text block by the character that ends it.
constexpr protocol::FrameType textFrameType(protocol::TextEnd end) {
    switch (end) {
        case protocol::TextEnd::Etb:
            return protocol::FrameType::Etb;
        case protocol::TextEnd::Itb:
            return protocol::FrameType::Itb;
        case protocol::TextEnd::Etx:
            break;
    }
    return protocol::FrameType::Etx;
}

// The type counted for a control frame (ENQ with or without a prefix counts as ENQ). DISC
// and the kinds that are no control frame have no type here; TTD is the last case.
constexpr protocol::FrameType controlFrameType(bsc::FrameKind kind) {
    switch (kind) {
        case bsc::FrameKind::Enq:
            return protocol::FrameType::Enq;
        case bsc::FrameKind::Eot:
            return protocol::FrameType::Eot;
        case bsc::FrameKind::Nak:
            return protocol::FrameType::Nak;
        case bsc::FrameKind::Ack0:
            return protocol::FrameType::Ack0;
        case bsc::FrameKind::Ack1:
            return protocol::FrameType::Ack1;
        case bsc::FrameKind::Wack:
            return protocol::FrameType::Wack;
        case bsc::FrameKind::Rvi:
            return protocol::FrameType::Rvi;
        default:
            break;
    }
    return protocol::FrameType::Ttd;
}

}  // namespace kova::sim::bscv2
