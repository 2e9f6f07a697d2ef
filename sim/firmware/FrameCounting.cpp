/*
 * Sorts a received frame into the statistics. Undecodable frames are dealt with first, then the
 * circuit assurance columns take the kinds they know, and what is left falls through to the
 * ordinary columns by frame type.
 */
#include "sim/firmware/FrameCounting.h"

#include "sim/firmware/FrameTypes.h"

namespace kova::sim::bscv2 {

using bsc::FrameKind;
using bsc::FrameStatus;
using protocol::CamFrameType;
namespace bscerr = protocol::bscerr;

void countReceivedFrame(Statistics &stats, const bsc::Frame &frame, bool inCam) {
    if (frame.kind == FrameKind::Unknown || frame.status == FrameStatus::BadFormat) {
        stats.bscError(bscerr::kUndecodableFrameType);
        return;
    }
    auto cam = [&](CamFrameType type) { Statistics::bump(stats.operational.received(type)); };
    if (inCam) {
        switch (frame.kind) {
            case FrameKind::Enq:
                cam(CamFrameType::IdEnq);
                return;
            case FrameKind::Ack0:
                cam(CamFrameType::IdAck0);
                return;
            case FrameKind::Wack:
                cam(CamFrameType::Wack);
                return;
            case FrameKind::Nak:
                cam(CamFrameType::Nak);
                return;
            // Other kinds, such as ACK1 or text, leave this switch and are counted below even in
            // circuit assurance mode.
            default:
                break;
        }
    }
    switch (frame.kind) {
        case FrameKind::Text:
            // An aborted block raises no counter here; text with any other status that gets this
            // far is counted by its end character.
            if (frame.status != FrameStatus::Aborted) {
                stats.received(textFrameType(frame.end));
            }
            return;
        // Needs a case of its own: controlFrameType has none for Disc and would return Ttd.
        case FrameKind::Disc:
            cam(CamFrameType::Disc);
            return;
        case FrameKind::Unknown:
            return;
        default:
            stats.received(controlFrameType(frame.kind));
            return;
    }
}

}  // namespace kova::sim::bscv2
