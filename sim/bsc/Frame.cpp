/*
 * Gives frame kinds and statuses their fixed display names. The views refer to string literals, so
 * they stay valid for the whole run.
 */
#include "sim/bsc/Frame.h"

namespace kova::bsc {

std::string_view frameKindName(FrameKind kind) {
    switch (kind) {
        case FrameKind::Enq:
            return "ENQ";
        case FrameKind::Eot:
            return "EOT";
        case FrameKind::Nak:
            return "NAK";
        case FrameKind::Ack0:
            return "ACK0";
        case FrameKind::Ack1:
            return "ACK1";
        case FrameKind::Wack:
            return "WACK";
        case FrameKind::Rvi:
            return "RVI";
        case FrameKind::Ttd:
            return "TTD";
        case FrameKind::Disc:
            return "DISC";
        case FrameKind::Text:
            return "TEXT";
        // Leaves the switch for the shared return, which also names a value outside the
        // enumeration. Having no default label lets a compiler warn about a new kind that has no
        // case.
        case FrameKind::Unknown:
            break;
    }
    return "UNKNOWN";
}

std::string_view frameStatusName(FrameStatus status) {
    switch (status) {
        case FrameStatus::Good:
            return "good";
        case FrameStatus::BadBlockCheck:
            return "bad block check";
        case FrameStatus::TooLong:
            return "too long";
        case FrameStatus::Aborted:
            return "aborted";
        // Handled like the unknown kind above: an out-of-range status reads as "bad format".
        case FrameStatus::BadFormat:
            break;
    }
    return "bad format";
}

}  // namespace kova::bsc
