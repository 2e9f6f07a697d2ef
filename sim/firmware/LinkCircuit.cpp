// The switched-line half of the link engine: circuit assurance mode and the identification
// exchange that ends it, and DLE EOT that ends the circuit.
//
// A station with pp_dial_up_operation is in circuit assurance mode from the moment its link
// opens, again whenever carrier (DCD) comes or goes, and after a DLE EOT sent or received.
// While in it no text moves (BSC_READ and BSC_WRITE answer 0x05). The calling station, the
// primary (secondary_station 0), starts the exchange once carrier is present: ID ENQ, its
// identification followed by ENQ. The answering station keeps the caller's identification
// and answers
//   ID ACK0  its own identification and DLE ACK0: the circuit is made, both leave the mode;
//   ID NAK   its own identification and NAK, to an ENQ that carries no identification;
//   WACK     while its receive queue is full, so that it could take no text yet.
// The caller repeats ID ENQ after restart_timer following ID NAK, WACK or no answer within
// response_timer; after max_retransmissions refused or unanswered ones it sends DLE EOT and waits
// until carrier comes again or the link is opened again. The identification is what CAM_WRITE set,
// else "KOVA" (0x4B 0x4F 0x56 0x41, no control character in either code).
#include "sim/firmware/LinkEngine.h"

namespace kova::sim::bscv2 {

using bsc::Frame;
using bsc::FrameKind;
using protocol::CamFrameType;
namespace bscerr = protocol::bscerr;

namespace {

const std::vector<uint8_t> kDefaultIdentification = {0x4B, 0x4F, 0x56, 0x41};

}  // namespace

void LinkEngine::enterCircuitAssurance(uint64_t nowUs, bool call) {
    inCam_ = true;
    camAwaiting_ = false;
    camGaveUp_ = false;
    camTries_ = 0;
    // Whatever was under way belongs to the circuit that is gone.
    awaiting_ = Awaiting::Nothing;
    delayed_ = Delayed::Nothing;
    groupSize_ = 0;
    messageOpen_ = false;
    expectAck1_ = true;
    nextAck1_ = true;
    itbBlocks_.clear();
    itbDropped_ = false;
    decoder_.reset();
    deadlineUs_.reset();
    state_ = LinkState::CircuitAssurance;
    camGaveUp_ = !call;
    if (call && !settings_.secondary && modem_.dcd()) {
        sendIdEnq(nowUs);
    }
}

void LinkEngine::sendCam(FrameKind kind, CamFrameType type, bool identified,
                         std::optional<uint32_t> replyWaitUs, uint64_t nowUs) {
    const std::vector<uint8_t> &id = localId_.empty() ? kDefaultIdentification : localId_;
    std::vector<uint8_t> bytes =
        identified ? encoder_.withPrefix(kind, id).value_or(encoder_.control(kind))
                   : encoder_.control(kind);
    Outgoing out{std::move(bytes), {}, replyWaitUs, nowUs, std::nullopt, {type}};
    if (!modem_.cts(nowUs)) {
        uint64_t rise = modem_.ctsRisesAt(nowUs).value_or(nowUs);
        out.ctsGiveUpAtUs = std::max(rise, nowUs + settings_.waitCtsUs);
    }
    outgoing_.push_back(std::move(out));
    runTransmitter(nowUs);
}

void LinkEngine::sendIdEnq(uint64_t nowUs) {
    camAwaiting_ = true;
    sendCam(FrameKind::Enq, CamFrameType::IdEnq, true, settings_.responseUs, nowUs);
}

void LinkEngine::onFrameInCam(const Frame &frame, uint64_t nowUs) {
    if (frame.kind == FrameKind::Unknown || frame.status == bsc::FrameStatus::BadFormat) {
        return;
    }
    if (frame.kind == FrameKind::Disc) {
        return;  // no circuit to end
    }
    if (!settings_.secondary) {
        if (!camAwaiting_) {
            return;
        }
        switch (frame.kind) {
            case FrameKind::Ack0:
                remoteId_ = frame.text;
                connected(nowUs);
                countConnect(true);
                return;
            case FrameKind::Nak:
            case FrameKind::Wack:
                // Refused, or not ready yet: ask again after the restart pause. Only a refusal
                // counts toward the repeats.
                if (frame.kind == FrameKind::Nak) {
                    ++camTries_;
                }
                camAwaiting_ = false;
                deadlineUs_ = nowUs + settings_.restartUs;
                return;
            default:
                return;
        }
    }
    // The answering station.
    if (frame.kind == FrameKind::Enq) {
        if (frame.text.empty()) {
            stats_.bscError(bscerr::kCamBadFormat);
            sendCam(FrameKind::Nak, CamFrameType::Nak, true, std::nullopt, nowUs);
            return;
        }
        remoteId_ = frame.text;
        if (rxQueue_.full()) {
            stats_.bscError(bscerr::kCamNoBuffers);
            sendCam(FrameKind::Wack, CamFrameType::Wack, false, std::nullopt, nowUs);
            return;
        }
        sendCam(FrameKind::Ack0, CamFrameType::IdAck0, true, std::nullopt, nowUs);
        connected(nowUs);
        countConnect(false);
        return;
    }
    if (frame.kind == FrameKind::Text) {
        stats_.bscError(bscerr::kCamBadFormat);
        events_.raise(notify::kReceiveDiscard);
    }
}

void LinkEngine::connected(uint64_t nowUs) {
    inCam_ = false;
    camAwaiting_ = false;
    deadlineUs_.reset();
    state_ = LinkState::Idle;
    events_.raise(notify::kLinkChanged);
    maybeBid(nowUs);
}

void LinkEngine::disconnected(uint64_t nowUs) {
    events_.raise(notify::kLinkChanged);
    // The other station ended the circuit on purpose: no new call until carrier comes again
    // or the link is opened again.
    enterCircuitAssurance(nowUs, false);
}

void LinkEngine::onCamTimeout(uint64_t nowUs) {
    if (camGaveUp_ || settings_.secondary || !modem_.dcd()) {
        return;
    }
    if (camAwaiting_) {
        // No answer within response_timer: pause, then ask again.
        ++camTries_;
        camAwaiting_ = false;
        deadlineUs_ = nowUs + settings_.restartUs;
        return;
    }
    if (camTries_ > settings_.maxRetransmissions) {
        camGaveUp_ = true;
        sendCam(FrameKind::Disc, CamFrameType::Disc, false, std::nullopt, nowUs);
        return;
    }
    sendIdEnq(nowUs);
}

void LinkEngine::countConnect(bool made) {
    uint16_t &counter = made ? stats_.operational.sent(CamFrameType::Connect)
                             : stats_.operational.received(CamFrameType::Connect);
    Statistics::bump(counter);
}

}  // namespace kova::sim::bscv2
