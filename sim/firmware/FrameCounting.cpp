#include "sim/firmware/FrameCounting.h"

namespace kova::sim::bscv2 {

using bsc::FrameKind;
using bsc::FrameStatus;
using protocol::CamFrameType;
using protocol::FrameType;
using protocol::TextEnd;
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
            default:
                break;
        }
    }
    switch (frame.kind) {
        case FrameKind::Text:
            if (frame.status != FrameStatus::Aborted) {
                stats.received(frame.end == TextEnd::Etb   ? FrameType::Etb
                               : frame.end == TextEnd::Itb ? FrameType::Itb
                                                           : FrameType::Etx);
            }
            return;
        case FrameKind::Enq:
            stats.received(FrameType::Enq);
            return;
        case FrameKind::Eot:
            stats.received(FrameType::Eot);
            return;
        case FrameKind::Nak:
            stats.received(FrameType::Nak);
            return;
        case FrameKind::Ack0:
            stats.received(FrameType::Ack0);
            return;
        case FrameKind::Ack1:
            stats.received(FrameType::Ack1);
            return;
        case FrameKind::Wack:
            stats.received(FrameType::Wack);
            return;
        case FrameKind::Rvi:
            stats.received(FrameType::Rvi);
            return;
        case FrameKind::Ttd:
            stats.received(FrameType::Ttd);
            return;
        case FrameKind::Disc:
            cam(CamFrameType::Disc);
            return;
        case FrameKind::Unknown:
            return;
    }
}

}  // namespace kova::sim::bscv2
