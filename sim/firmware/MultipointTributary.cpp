// A tributary of a multipoint line: it answers polls and selections of its own stations.
#include <algorithm>

#include "sim/firmware/MultipointEngine.h"
#include "sim/firmware/MultipointStatus.h"

namespace kova::sim::bscv2 {

using bsc::Frame;
using bsc::FrameKind;
using bsc::FrameStatus;
namespace bscerr = protocol::bscerr;
namespace opstat = protocol::opstat;

// Sorts a received frame by state. An ENQ with characters before it is a poll or selection and is
// handled first in whatever state we are, since it is what brings a tributary back from Elsewhere.
// A bare ENQ carries no address and goes on to the state switch.
void MultipointEngine::tributaryFrame(const Frame &frame, uint64_t nowUs) {
    bool addressing = frame.kind == FrameKind::Enq && !frame.text.empty();
    if (addressing) {
        addressed(frame, nowUs);
        return;
    }
    if (state_ == MultipointState::Elsewhere) {
        // The line belongs to another station until the next poll or selection: what is
        // said there is not for us and is neither answered nor counted.
        return;
    }
    stats_.op(opstat::kReceivedFramesProcessed);
    countReceived(frame);
    if (frame.kind == FrameKind::Unknown || frame.status == FrameStatus::BadFormat) {
        return;
    }
    switch (state_) {
        case MultipointState::Receiving:
            if (frame.kind == FrameKind::Text) {
                takeText(frame, current_, nowUs);
            } else if (frame.kind == FrameKind::Enq) {
                respond(lastResponse_, nowUs);  // our answer was lost: the same again
            } else if (frame.kind == FrameKind::Eot) {
                deadlineUs_.reset();
                itbBlocks_.clear();
                state_ = MultipointState::Idle;
            }
            return;
        case MultipointState::Sending:
            tributaryAnswerToText(frame, nowUs);
            return;
        default:
            if (frame.kind == FrameKind::Text) {
                // Text without a selection.
                stats_.bscError(bscerr::kReceiverIncorrectState);
                events_.raise(notify::kReceiveDiscard);
            }
            return;
    }
}

// Starts a new exchange from a poll or selection. The prefix must be two doubled characters: 40 40
// 7F 7F gives unit 0x40 and device 0x7F, while 40 41 7F 7F is malformed and gets no answer. A unit
// character known both as a poll and as a select address is taken as a poll.
void MultipointEngine::addressed(const Frame &frame, uint64_t nowUs) {
    const std::vector<uint8_t> &prefix = frame.text;
    bool wellFormed = prefix.size() == 4 && prefix[0] == prefix[1] && prefix[2] == prefix[3];
    uint8_t unit = wellFormed ? prefix[0] : 0;
    bool poll = wellFormed && ownsAddress(unit, true);
    bool select = wellFormed && !poll && ownsAddress(unit, false);
    if (wellFormed && !poll && !select) {
        // Another control unit's address (on a multipoint line every tributary hears them
        // all): counted, and the line is left to that station.
        stats_.bscError(bscerr::kUnknownPollSelectAddress);
        state_ = MultipointState::Elsewhere;
        deadlineUs_.reset();
        itbBlocks_.clear();
        groupSize_ = 0;
        return;
    }
    // tributaryFrame returned before its own counting for addressing frames, so they are counted
    // here, after those for other control units have been left out.
    stats_.op(opstat::kReceivedFramesProcessed);
    countReceived(frame);
    if (state_ == MultipointState::Receiving || state_ == MultipointState::Sending) {
        // The control station addresses again before the exchange was ended: what was not
        // acknowledged is given up by the receiver and sent again by the sender.
        stats_.bscError(bscerr::kBadPollSelect);
    }
    // Whatever the last exchange left behind is cleared before the device is looked up, so an
    // unknown or disabled device leaves us Idle with no timer running.
    state_ = MultipointState::Idle;
    deadlineUs_.reset();
    itbBlocks_.clear();
    itbDropped_ = false;
    groupSize_ = 0;
    sendingStatus_ = false;
    if (!wellFormed) {
        stats_.bscError(bscerr::kBadPollSelect);
        return;
    }
    uint8_t device = prefix[2];
    controlUnit_ = unit;
    if (poll) {
        stats_.op(opstat::kTotalPolls);
        // The limits on stations and texts apply to one poll, so they start afresh here. Clearing
        // the served list also keeps answerPoll from going on with a current_ left over from an
        // earlier exchange, as a general poll does not set it.
        servedInPoll_.clear();
        etxCount_ = 0;
        // The first text after a poll is answered by ACK1, the next by ACK0, and so on.
        expectAck1_ = true;
        textRetries_ = 0;
        if (device == mp_.generalPollAddress) {
            stats_.op(opstat::kTotalGeneralPolls);
            addressing_ = Addressing::GeneralPoll;
            // A general poll names the whole control unit, so its enabled stations all count as
            // addressed, even those with nothing to send.
            for (const Station &s : stations_.stations()) {
                if (s.pollAddress == unit && s.enabled) {
                    addressedStation(s, nowUs);
                }
            }
            answerPoll(nowUs);
            return;
        }
        const Station *s = findByAddress(unit, device, true);
        if (s == nullptr || !s->enabled) {
            stats_.bscError(bscerr::kUnknownDevicePolled);  // no answer: not ours to give
            return;
        }
        addressing_ = Addressing::Poll;
        current_ = s->number;
        addressedStation(*s, nowUs);
        answerPoll(nowUs);
        return;
    }
    stats_.op(opstat::kTotalSelects);
    const Station *s = findByAddress(unit, device, false);
    if (s == nullptr || !s->enabled) {
        stats_.bscError(bscerr::kUnknownDeviceSelected);
        return;
    }
    addressing_ = Addressing::Select;
    current_ = s->number;
    addressedStation(*s, nowUs);
    if (link(s->number).rx.full()) {
        // No room for text: the control station tries again later, and hears from us when
        // there is room.
        link(s->number).statusPending = true;
        // The state stays Idle and no reply is awaited, so text sent in spite of the WACK is
        // counted as out of turn, not taken.
        sendControl(FrameKind::Wack, std::nullopt, nowUs);
        return;
    }
    state_ = MultipointState::Receiving;
    // ACK0 answers the selection itself, so the first text block is due ACK1.
    nextAck1_ = true;
    respond(FrameKind::Ack0, nowUs);
}

void MultipointEngine::addressedStation(const Station &s, uint64_t nowUs) {
    StationLink &l = link(s.number);
    l.active = true;
    l.lastAddressedUs = nowUs;
}

// Chooses what to send next in the current poll: an owed status, then text, then EOT. It runs once
// when the poll arrives and again after each expected acknowledgement, so one poll can carry
// several transmissions. Once etxCount_ has reached its limit, neither status nor text is
// considered and the turn ends.
void MultipointEngine::answerPoll(uint64_t nowUs) {
    auto served = [&](uint8_t number) {
        return std::find(servedInPoll_.begin(), servedInPoll_.end(), number) != servedInPoll_.end();
    };
    auto owesStatus = [&](const Station &s) {
        const StationLink &l = link(s.number);
        return s.enabled && l.statusPending && !l.rx.full();
    };
    if (etxCount_ < mp_.maxConsecutiveEtx) {
        // A station ready again says so first.
        for (const Station &s : stations_.stations()) {
            bool polled = addressing_ == Addressing::Poll ? s.number == current_
                                                          : s.pollAddress == controlUnit_;
            if (polled && owesStatus(s)) {
                sendStatus(s.number, nowUs);
                return;
            }
        }
    }
    std::optional<uint8_t> next;
    if (etxCount_ < mp_.maxConsecutiveEtx) {
        if (addressing_ == Addressing::Poll) {
            if (link(current_).tx.completeGroup() > 0) {
                next = current_;
            }
        } else if (served(current_) && link(current_).tx.completeGroup() > 0) {
            // In a general poll a station already started comes before new ones, and it does not
            // use up another place in the served list.
            next = current_;  // the station that sends goes on with its message
        } else if (servedInPoll_.size() < 1u + mp_.additionalStationsPerGpoll) {
            // The first station comes on top of the additional ones: with 3 additional, up to four
            // stations send text in one general poll, and with 0 just one. Stations that sent only
            // a status are not in the list and take no place.
            for (const Station &s : stations_.stations()) {
                if (s.pollAddress == controlUnit_ && s.enabled && !served(s.number) &&
                    link(s.number).tx.completeGroup() > 0) {
                    next = s.number;
                    break;
                }
            }
        }
    }
    if (!next) {
        endOurTurn(nowUs);  // EOT: nothing (more) to send
        return;
    }
    if (!served(*next)) {
        servedInPoll_.push_back(*next);
    }
    sendGroup(*next, nowUs);
}

// The station must be in the table, as its addresses go into the text. statusPending stays set
// until the control station acknowledges, so a status that gets no answer is still owed at a later
// poll.
void MultipointEngine::sendStatus(uint8_t number, uint64_t nowUs) {
    const Station *s = station(number);
    auto heading = statusHeading(settings_.codeSet);
    auto text = statusText(settings_.codeSet, s->pollAddress, s->deviceAddress);
    bsc::TextBlock block{text, false, heading};
    std::optional<std::vector<uint8_t>> bytes = encoder_.text(block, protocol::TextEnd::Etx);
    current_ = number;
    sendingStatus_ = true;
    // A status comes from no transmit queue, so there are no queued blocks for its acknowledgement
    // to release.
    groupSize_ = 0;
    state_ = MultipointState::Sending;
    transmit(bytes.value_or(std::vector<uint8_t>{}), {protocol::FrameType::Etx},
             settings_.responseUs, nowUs);
}

// Handles the answer to our text or status. ACK1 and ACK0 alternate, so the wrong one of the two
// does not confirm the latest transmission, which then goes the same way as after a NAK.
void MultipointEngine::tributaryAnswerToText(const Frame &frame, uint64_t nowUs) {
    bool expected = frame.kind == (expectAck1_ ? FrameKind::Ack1 : FrameKind::Ack0);
    switch (frame.kind) {
        case FrameKind::Ack0:
        case FrameKind::Ack1:
            if (!expected) {
                retransmitOrGiveUp(nowUs);
                return;
            }
            if (sendingStatus_) {
                link(current_).statusPending = false;
                sendingStatus_ = false;
                textRetries_ = 0;
                // A status takes its turn in the alternation: if ACK1 confirmed it, the text that
                // follows must be answered by ACK0.
                expectAck1_ = !expectAck1_;
            } else {
                groupAcknowledged(nowUs);
            }
            answerPoll(nowUs);
            return;
        case FrameKind::Nak:
            stats_.bscError(bscerr::kNakAfterText);
            retransmitOrGiveUp(nowUs);
            return;
        case FrameKind::Wack:
            // WACK confirms what was sent but asks for no more, so the turn ends here instead of
            // going back to answerPoll. The expected acknowledgement need not be switched for a
            // status, because the next poll sets it to ACK1 again.
            if (sendingStatus_) {
                link(current_).statusPending = false;
                sendingStatus_ = false;
            } else {
                groupAcknowledged(nowUs);
            }
            endOurTurn(nowUs);
            return;
        case FrameKind::Eot:
            // The control station ended our turn: the block was not acknowledged and stays.
            events_.raiseExtended(notifyext::kReverseAbort);
            deadlineUs_.reset();
            groupSize_ = 0;
            // Only the transmission is forgotten; statusPending is left set, so an interrupted
            // status is offered again.
            sendingStatus_ = false;
            state_ = MultipointState::Idle;
            return;
        case FrameKind::Text:
            // The text is dropped, but state and deadline stay as they are, so we go on waiting
            // for our answer.
            stats_.bscError(bscerr::kReceiverIncorrectState);
            return;
        default:
            return;
    }
}

void MultipointEngine::tributaryTimeout(uint64_t nowUs) {
    switch (state_) {
        case MultipointState::Sending:
            stats_.bscError(bscerr::kTextResponseTimeouts);
            // The count is raised before the comparison: with a maximum of 3, the first three
            // timeouts in a row each send an ENQ and the fourth gives up.
            if (++textRetries_ > settings_.maxRetransmissions) {
                giveUp(nowUs);
                return;
            }
            // A bare ENQ asks for the answer again without repeating the text, so a block that did
            // arrive is not delivered twice. The state remains Sending, and the answer comes
            // through tributaryAnswerToText as usual.
            sendControl(FrameKind::Enq, settings_.responseUs, nowUs);  // ask for the answer
            return;
        case MultipointState::Receiving:
            // Selected, and the control station fell silent.
            itbBlocks_.clear();
            itbDropped_ = false;
            // Blocks not yet completed are lost, and the control station has to select again: text
            // arriving from now on is counted as out of turn.
            state_ = MultipointState::Idle;
            return;
        default:
            return;
    }
}

}  // namespace kova::sim::bscv2
