// The receiving half of the link engine: what each frame from the line does in each state.
#include "sim/firmware/LinkEngine.h"

#include <algorithm>

#include "sim/firmware/FrameCounting.h"

namespace kova::sim::bscv2 {

using bsc::Frame;
using bsc::FrameKind;
using bsc::FrameStatus;
using protocol::FrameType;
using protocol::TextEnd;
namespace bscerr = protocol::bscerr;
namespace opstat = protocol::opstat;

void LinkEngine::frameArriving(const line::LinePort::Arriving &incoming) {
    std::optional<uint32_t> waitUs = frameWaitUs();
    if (!deadlineUs_ || !waitUs) {
        return;  // nothing waits for the other station now
    }
    // The wait stops while the characters come and runs in full again from the last one.
    // Whatever the frame turns out to be, its handling sets the next deadline; a frame that
    // never comes whole (damaged, or cut on the line) ends the wait at this deadline.
    deadlineUs_ = std::max(*deadlineUs_, incoming.lastUs + *waitUs);
}

std::optional<uint32_t> LinkEngine::frameWaitUs() const {
    switch (state_) {
        case LinkState::Receiving:
            return settings_.rxDataUs;
        case LinkState::CircuitAssurance:
            if (camAwaiting_) {
                return settings_.responseUs;
            }
            return std::nullopt;
        case LinkState::Bidding:
            return settings_.responseUs;
        case LinkState::Sending:
            if (awaiting_ != Awaiting::Nothing) {
                return settings_.responseUs;
            }
            return std::nullopt;
        default:
            // Closed, free, or pausing before a bid or a transmission: the deadline is a
            // pause of our own, not a wait for the other station.
            return std::nullopt;
    }
}

void LinkEngine::receive(std::vector<uint8_t> burst, uint64_t nowUs) {
    if (!open()) {
        return;  // the receiver is halted
    }
    uint32_t syncsBefore = decoder_.syncsParsed();
    std::vector<Frame> frames = decoder_.push(burst);
    stats_.op(opstat::kMessageSyncsParsed, decoder_.syncsParsed() - syncsBefore);
    if (decoder_.inFrame()) {
        // The transmission ended inside a frame (its end was damaged): the parser ran out of
        // bytes before the frame was complete.
        stats_.bscError(bscerr::kParserEndOfBuffer);
        decoder_.reset();
    }
    for (const Frame &frame : frames) {
        stats_.op(opstat::kReceivedFramesProcessed);
        if (inCam_) {
            stats_.op(opstat::kReceivedFramesInCam);
        }
        countReceived(frame);
        if (open()) {
            onFrame(frame, nowUs);
        }
    }
}

void LinkEngine::countReceived(const Frame &frame) {
    countReceivedFrame(stats_, frame, inCam_);
}

void LinkEngine::onFrame(const Frame &frame, uint64_t nowUs) {
    if (frame.kind == FrameKind::Unknown || frame.status == FrameStatus::BadFormat) {
        // Nothing can be answered to a frame that could not be read; the sender's time-out
        // asks again.
        return;
    }
    if (inCam_) {
        onFrameInCam(frame, nowUs);
        return;
    }
    if (settings_.dialUp && frame.kind == FrameKind::Disc && state_ != LinkState::Closed) {
        disconnected(nowUs);
        return;
    }
    switch (state_) {
        case LinkState::Closed:
        case LinkState::WaitCts:
        case LinkState::CircuitAssurance:
            return;
        case LinkState::Idle:
        case LinkState::BidDelay:
            onFrameWhileFree(frame, nowUs);
            return;
        case LinkState::Bidding:
            onFrameWhileBidding(frame, nowUs);
            return;
        case LinkState::Sending:
        case LinkState::SendDelay:
            onFrameWhileSending(frame, nowUs);
            return;
        case LinkState::Receiving:
            onFrameWhileReceiving(frame, nowUs);
            return;
    }
}

void LinkEngine::onFrameWhileFree(const Frame &frame, uint64_t nowUs) {
    if (frame.kind == FrameKind::Enq && frame.text.empty()) {
        answerBid(nowUs);
    } else if (frame.kind == FrameKind::Text) {
        stats_.bscError(bscerr::kReceiverIncorrectState);
        events_.raise(notify::kReceiveDiscard);
    }
}

void LinkEngine::answerBid(uint64_t nowUs) {
    if (rxQueue_.full()) {
        // No room for text: the other station is asked to wait and bid again.
        sendControl(FrameKind::Wack, std::nullopt, nowUs);
        return;
    }
    deadlineUs_.reset();
    wackOwed_ = false;
    state_ = LinkState::Receiving;
    nextAck1_ = true;
    itbBlocks_.clear();
    itbDropped_ = false;
    respond(FrameKind::Ack0, nowUs);
}

void LinkEngine::onFrameWhileBidding(const Frame &frame, uint64_t nowUs) {
    switch (frame.kind) {
        case FrameKind::Ack0:
            deadlineUs_.reset();
            expectAck1_ = true;
            retries_ = 0;
            sendGroup(nowUs, false);
            return;
        case FrameKind::Enq:
            if (!frame.text.empty()) {
                return;
            }
            events_.raiseExtended(notifyext::kBidCollision);
            if (settings_.secondary) {
                // A secondary station yields: it stops bidding, waits longer than the other
                // station's response timer, and answers the bid that comes meanwhile.
                delay(LinkState::BidDelay, nowUs + settings_.responseUs + backOffUs());
            } else {
                // A primary station insists: its bid stands and the secondary answers it.
                collided_ = true;
            }
            return;
        case FrameKind::Wack:
        case FrameKind::Nak:
        case FrameKind::Eot:
            // Refused, or the other station is ending: bid again after the restart pause.
            if (frame.kind == FrameKind::Nak) {
                ++retries_;
            }
            if (retries_ > settings_.maxRetransmissions) {
                discardGroup(nowUs);
            } else {
                delay(LinkState::BidDelay, nowUs + settings_.restartUs);
            }
            return;
        case FrameKind::Text:
            stats_.bscError(bscerr::kReceiverIncorrectState);
            events_.raise(notify::kReceiveDiscard);
            return;
        default:
            return;  // not an answer to a bid; the time-out decides
    }
}

void LinkEngine::onFrameWhileSending(const Frame &frame, uint64_t nowUs) {
    bool positive = frame.kind == FrameKind::Ack0 || frame.kind == FrameKind::Ack1;
    bool expected = frame.kind == (expectAck1_ ? FrameKind::Ack1 : FrameKind::Ack0);
    if (state_ == LinkState::SendDelay) {
        if (frame.kind == FrameKind::Eot) {
            deadlineUs_.reset();
            events_.raiseExtended(notifyext::kReverseAbort);
            groupSize_ = 0;
            state_ = LinkState::Idle;
            delay(LinkState::BidDelay, nowUs + settings_.restartUs);
        }
        return;
    }
    switch (awaiting_) {
        case Awaiting::Nothing:
            return;
        case Awaiting::TtdReply:
            if (frame.kind == FrameKind::Nak) {
                deadlineUs_.reset();
                delayed_ = Delayed::Ttd;
                if (txQueue_.completeGroup() > 0) {
                    delayed_ = Delayed::ContinueMessage;
                }
                delay(LinkState::SendDelay, nowUs + settings_.ttdUs);
            } else if (frame.kind == FrameKind::Eot) {
                deadlineUs_.reset();
                events_.raiseExtended(notifyext::kReverseAbort);
                messageOpen_ = false;
                delay(LinkState::BidDelay, nowUs + settings_.restartUs);
            }
            return;
        case Awaiting::ReadyAfterWack:
            if (positive) {
                deadlineUs_.reset();
                continueAfterAck(nowUs);
            } else if (frame.kind == FrameKind::Wack) {
                deadlineUs_.reset();
                delayed_ = Delayed::EnqAfterWack;
                delay(LinkState::SendDelay, nowUs + settings_.restartUs);
            } else if (frame.kind == FrameKind::Eot) {
                deadlineUs_.reset();
                events_.raiseExtended(notifyext::kReverseAbort);
                delay(LinkState::BidDelay, nowUs + settings_.restartUs);
            }
            return;
        case Awaiting::TextReply:
        case Awaiting::ReplyAfterEnq:
            break;
    }
    switch (frame.kind) {
        case FrameKind::Ack0:
        case FrameKind::Ack1:
            deadlineUs_.reset();
            if (expected) {
                groupAcknowledged(nowUs);
                continueAfterAck(nowUs);
            } else {
                // The answer to the block before: this block never arrived. Send it again.
                retryOrDiscard(nowUs, Delayed::Retransmit, 0);
            }
            return;
        case FrameKind::Nak:
            deadlineUs_.reset();
            stats_.bscError(bscerr::kNakAfterText);
            retryOrDiscard(nowUs, Delayed::Retransmit, settings_.nakRetransDelayUs);
            return;
        case FrameKind::Wack:
            // Received, but the other station cannot take more for now.
            deadlineUs_.reset();
            groupAcknowledged(nowUs);
            delayed_ = Delayed::EnqAfterWack;
            delay(LinkState::SendDelay, nowUs + settings_.restartUs);
            return;
        case FrameKind::Rvi:
            // Received, and the other station wants the line: end our transmission.
            deadlineUs_.reset();
            events_.raiseExtended(notifyext::kRviReceived);
            groupAcknowledged(nowUs);
            endTransmission(nowUs);
            return;
        case FrameKind::Eot:
            deadlineUs_.reset();
            events_.raiseExtended(notifyext::kReverseAbort);
            groupSize_ = 0;
            awaiting_ = Awaiting::Nothing;
            expectAck1_ = true;
            delay(LinkState::BidDelay, nowUs + settings_.restartUs);
            return;
        case FrameKind::Text: {
            bool afterEtx = groupSize_ > 0 && txQueue_.at(groupSize_ - 1).end() == TextEnd::Etx;
            if (!afterEtx) {
                stats_.bscError(bscerr::kReceiverIncorrectState);
                return;
            }
            // A conversational reply: text in place of the acknowledgement. It acknowledges
            // our block, and the line now belongs to the other station.
            deadlineUs_.reset();
            stats_.op(opstat::kConversationalRepliesReceived);
            groupAcknowledged(nowUs);
            awaiting_ = Awaiting::Nothing;
            expectAck1_ = true;
            state_ = LinkState::Receiving;
            nextAck1_ = true;
            itbBlocks_.clear();
            itbDropped_ = false;
            takeText(frame, nowUs, true);
            return;
        }
        default:
            return;
    }
}

void LinkEngine::onFrameWhileReceiving(const Frame &frame, uint64_t nowUs) {
    switch (frame.kind) {
        case FrameKind::Text:
            takeText(frame, nowUs, false);
            return;
        case FrameKind::Enq:
            if (wackOwed_ && rxQueue_.full()) {
                sendControl(FrameKind::Wack, settings_.rxDataUs, nowUs);
                return;
            }
            // The sender lost our answer, or asks whether we are ready again after WACK. ITB
            // blocks taken without the block that ends their transmission belong to a
            // transmission the sender will repeat whole.
            wackOwed_ = false;
            itbBlocks_.clear();
            itbDropped_ = false;
            respond(lastResponse_, nowUs);
            return;
        case FrameKind::Ttd:
            stats_.bscError(bscerr::kTtdReceived);
            events_.raiseExtended(notifyext::kTtdReceived);
            respond(FrameKind::Nak, nowUs);
            return;
        case FrameKind::Eot:
        case FrameKind::Disc:
            stopReceiving(nowUs);
            return;
        default:
            return;
    }
}

void LinkEngine::takeText(const Frame &frame, uint64_t nowUs, bool conversationalReply) {
    deadlineUs_.reset();
    if (!frame.afterItb) {
        // A new transmission: what is left of one that broke off is repeated in this one.
        itbBlocks_.clear();
        itbDropped_ = false;
    }
    if (frame.status == FrameStatus::BadBlockCheck || frame.status == FrameStatus::TooLong ||
        frame.status == FrameStatus::Aborted) {
        if (frame.status == FrameStatus::BadBlockCheck) {
            stats_.bscError(bscerr::kReceiverBadBcc);
        } else if (frame.status == FrameStatus::TooLong) {
            stats_.bscError(bscerr::kReceiverTooLong);
        }
        itbDropped_ = true;
        if (frame.end != TextEnd::Itb || frame.status == FrameStatus::Aborted) {
            // The whole transmission goes again.
            itbBlocks_.clear();
            itbDropped_ = false;
            respond(FrameKind::Nak, nowUs);
        } else {
            deadlineUs_ = nowUs + settings_.rxDataUs;
        }
        return;
    }
    QueuedText block{frame.text, protocol::bscFlagsFor(frame.transparent, frame.end)};
    if (frame.end == TextEnd::Itb) {
        // ITB blocks are answered together with the block that ends the transmission.
        if (rxQueue_.size() + itbBlocks_.size() >= rxQueue_.capacity()) {
            stats_.bscError(bscerr::kReceiverItbNoBuffers);
            itbDropped_ = true;
        } else {
            itbBlocks_.push_back(std::move(block));
        }
        deadlineUs_ = nowUs + settings_.rxDataUs;
        return;
    }
    if (itbDropped_) {
        itbBlocks_.clear();
        itbDropped_ = false;
        events_.raise(notify::kReceiveDiscard);
        respond(FrameKind::Nak, nowUs);
        return;
    }
    if (rxQueue_.size() + itbBlocks_.size() + 1 > rxQueue_.capacity()) {
        stats_.bscError(bscerr::kReceiverNoBuffers);
        if (conversationalReply) {
            stats_.bscError(bscerr::kConversationalNoBuffers);
        }
        itbBlocks_.clear();
        events_.raise(notify::kReceiveDiscard);
        respond(FrameKind::Nak, nowUs);
        return;
    }
    for (QueuedText &itb : itbBlocks_) {
        rxQueue_.push(std::move(itb));
    }
    itbBlocks_.clear();
    rxQueue_.push(std::move(block));
    events_.raise(notify::kTextReceived);

    FrameKind ack = nextAck1_ ? FrameKind::Ack1 : FrameKind::Ack0;
    nextAck1_ = !nextAck1_;
    bool haveText = txQueue_.completeGroup() > 0;
    bool replyEndsWithEtx =
        haveText && txQueue_.at(txQueue_.completeGroup() - 1).end() == TextEnd::Etx;
    if (haveText && frame.end == TextEnd::Etx && settings_.conversational && replyEndsWithEtx) {
        // Our text answers the message in place of the acknowledgement.
        lastResponse_ = ack;
        expectAck1_ = true;
        sendGroup(nowUs, true);
        return;
    }
    if (haveText) {
        respond(FrameKind::Rvi, nowUs);
        lastResponse_ = ack;  // asked again with ENQ, the block is acknowledged plainly
        return;
    }
    if (rxQueue_.full()) {
        respond(FrameKind::Wack, nowUs);
        lastResponse_ = ack;
        wackOwed_ = true;
        return;
    }
    respond(ack, nowUs);
}

void LinkEngine::stopReceiving(uint64_t nowUs) {
    deadlineUs_.reset();
    itbBlocks_.clear();
    itbDropped_ = false;
    state_ = LinkState::Idle;
    maybeBid(nowUs);
}

}  // namespace kova::sim::bscv2
