// The control station of a multipoint line: rounds of polling and selection over the
// station table.
#include <algorithm>
#include <array>

#include "sim/firmware/MultipointEngine.h"
#include "sim/firmware/MultipointStatus.h"

namespace kova::sim::bscv2 {

using bsc::Frame;
using bsc::FrameKind;
using bsc::FrameStatus;
using protocol::FrameType;
namespace bscerr = protocol::bscerr;
namespace opstat = protocol::opstat;

void MultipointEngine::startRound(uint64_t nowMs) {
    round_.clear();
    for (const Station &s : stations_.stations()) {
        round_.push_back(s.number);
    }
    roundPos_ = 0;
    generalPolled_.clear();
    roundSent_ = false;
    roundMoved_ = false;
    nextStation(nowMs);
}

void MultipointEngine::nextStation(uint64_t nowMs) {
    state_ = MultipointState::Idle;
    deadline_.reset();
    retries_ = 0;
    textRetries_ = 0;
    etxCount_ = 0;
    groupSize_ = 0;
    itbBlocks_.clear();
    itbDropped_ = false;
    receivingFrom_.reset();
    while (roundPos_ < round_.size()) {
        uint8_t number = round_[roundPos_++];
        const Station *s = station(number);
        if (s == nullptr || !s->enabled) {
            continue;
        }
        StationLink &l = link(number);
        if (!l.active && l.skipRounds > 0) {
            --l.skipRounds;
            continue;
        }
        if (l.tx.completeGroup() > 0) {
            address(Addressing::Select, number, nowMs);
            return;
        }
        if (pollMode == 1) {
            // One general poll per control unit and round, while each of its stations has
            // room for what it may send.
            uint8_t unit = s->pollAddress;
            if (std::find(generalPolled_.begin(), generalPolled_.end(), unit) !=
                generalPolled_.end()) {
                continue;
            }
            generalPolled_.push_back(unit);
            bool room = std::none_of(stations_.stations().begin(), stations_.stations().end(),
                                     [&](const Station &o) {
                                         return o.pollAddress == unit && link(o.number).rx.full();
                                     });
            if (room) {
                address(Addressing::GeneralPoll, number, nowMs);
                return;
            }
            continue;
        }
        if (!l.rx.full()) {
            address(Addressing::Poll, number, nowMs);
            return;
        }
    }
    // The round is over.
    if (round_.empty()) {
        return;  // no station: nothing to do until one is added
    }
    if (!roundSent_) {
        // Every station was left out: wait before looking again, so that an empty round
        // never turns into a loop that sends nothing.
        state_ = MultipointState::Pausing;
        deadline_ = nowMs + std::max(settings_.restartMs, kTimerUnitMs);
        return;
    }
    if (roundMoved_ || settings_.restartMs == 0) {
        startRound(nowMs);
        return;
    }
    state_ = MultipointState::Pausing;
    deadline_ = nowMs + settings_.restartMs;
}

void MultipointEngine::address(Addressing kind, uint8_t number, uint64_t nowMs) {
    const Station *s = station(number);
    if (s == nullptr) {
        nextStation(nowMs);
        return;
    }
    addressing_ = kind;
    current_ = number;
    controlUnit_ = kind == Addressing::Select ? s->selectAddress : s->pollAddress;
    uint8_t device = kind == Addressing::GeneralPoll ? mp_.generalPollAddress : s->deviceAddress;
    std::array<uint8_t, 4> prefix{controlUnit_, controlUnit_, device, device};
    std::optional<std::vector<uint8_t>> enq = encoder_.enq(prefix);
    if (!enq) {
        // ADD_STATION takes no address that cannot be sent; a table that holds one anyway
        // leaves that station out.
        nextStation(nowMs);
        return;
    }
    std::vector<uint8_t> bytes = encoder_.control(FrameKind::Eot);
    bytes.insert(bytes.end(), enq->begin(), enq->end());
    if (kind == Addressing::Select) {
        stats_.op(opstat::kTotalSelects);
    } else {
        stats_.op(opstat::kTotalPolls);
        if (kind == Addressing::GeneralPoll) {
            stats_.op(opstat::kTotalGeneralPolls);
        }
    }
    roundSent_ = true;
    state_ = MultipointState::Addressing;
    transmit(std::move(bytes), {FrameType::Eot, FrameType::Enq}, settings_.responseMs, nowMs);
}

void MultipointEngine::readdress(uint64_t nowMs) {
    address(addressing_, current_, nowMs);
}

void MultipointEngine::setActive(bool active, uint64_t nowMs) {
    auto mark = [&](uint8_t number) {
        StationLink &l = link(number);
        l.active = active;
        l.lastAddressedMs = nowMs;
        l.skipRounds = active ? 0 : mp_.pollSkipsInactive;
    };
    if (addressing_ != Addressing::GeneralPoll) {
        mark(current_);
        return;
    }
    for (const Station &s : stations_.stations()) {
        if (s.pollAddress == controlUnit_) {
            mark(s.number);
        }
    }
}

void MultipointEngine::controlFrame(const Frame &frame, uint64_t nowMs) {
    if (frame.kind == FrameKind::Unknown || frame.status == FrameStatus::BadFormat) {
        return;  // nothing can be answered to it; the time-out asks again
    }
    switch (state_) {
        case MultipointState::Addressing:
            answerToAddressing(frame, nowMs);
            return;
        case MultipointState::Receiving:
            textFromTributary(frame, nowMs);
            return;
        case MultipointState::Sending:
            answerToText(frame, nowMs);
            return;
        default:
            if (frame.kind == FrameKind::Text) {
                // Text nobody asked for: no tributary may send unless polled.
                stats_.bscError(bscerr::kReceiverIncorrectState);
                events_.raise(notify::kReceiveDiscard);
            }
            return;
    }
}

void MultipointEngine::answerToAddressing(const Frame &frame, uint64_t nowMs) {
    if (addressing_ != Addressing::Select) {
        if (frame.kind == FrameKind::Eot) {
            setActive(true, nowMs);  // answered: nothing to send
            nextStation(nowMs);
        } else if (frame.kind == FrameKind::Text) {
            setActive(true, nowMs);
            state_ = MultipointState::Receiving;
            nextAck1_ = true;
            textFromTributary(frame, nowMs);
        }
        return;
    }
    switch (frame.kind) {
        case FrameKind::Ack0:
            setActive(true, nowMs);
            link(current_).selectRefusals = 0;
            retries_ = 0;
            expectAck1_ = true;
            etxCount_ = 0;
            if (!sendGroup(current_, nowMs)) {
                endOurTurn(nowMs);  // the text was flushed meanwhile
            }
            return;
        case FrameKind::Rvi:
            // The station has text of its own to send first: it is polled at once, and the
            // selection comes again in the next round.
            setActive(true, nowMs);
            events_.raiseExtended(notifyext::kRviReceived);
            address(Addressing::Poll, current_, nowMs);
            return;
        case FrameKind::Wack:
        case FrameKind::Nak:
        case FrameKind::Eot:
            setActive(true, nowMs);
            selectRefused(nowMs);
            return;
        case FrameKind::Text:
            stats_.bscError(bscerr::kReceiverIncorrectState);
            events_.raise(notify::kReceiveDiscard);
            return;
        default:
            return;
    }
}

void MultipointEngine::selectRefused(uint64_t nowMs) {
    // The station is there but cannot take text now: it is selected again in the next
    // round, and the text is given up after pri_select_retries refusals.
    StationLink &l = link(current_);
    if (++l.selectRefusals > mp_.selectRetries) {
        l.selectRefusals = 0;
        discardGroup(current_, bscerr::kSelectRetriesExceeded);
    }
    nextStation(nowMs);
}

void MultipointEngine::selectTimedOut(uint64_t nowMs) {
    stats_.bscError(bscerr::kUnknownDeviceSelected);  // no response on select
    if (++retries_ <= mp_.selectRetries) {
        readdress(nowMs);
        return;
    }
    discardGroup(current_, bscerr::kSelectRetriesExceeded);
    setActive(false, nowMs);
    nextStation(nowMs);
}

void MultipointEngine::pollTimedOut(uint64_t nowMs) {
    stats_.bscError(bscerr::kUnknownDevicePolled);  // no response on poll
    if (++retries_ <= mp_.fastPollRetries) {
        readdress(nowMs);
        return;
    }
    setActive(false, nowMs);
    nextStation(nowMs);
}

void MultipointEngine::textFromTributary(const Frame &frame, uint64_t nowMs) {
    switch (frame.kind) {
        case FrameKind::Text:
            break;
        case FrameKind::Eot:
            nextStation(nowMs);  // the tributary has sent what it had
            return;
        case FrameKind::Enq:
            if (frame.text.empty()) {
                respond(lastResponse_, nowMs);  // our answer was lost: the same again
            }
            return;
        default:
            return;
    }
    if (!frame.good() || frame.afterItb) {
        takeText(frame, receivingFrom_, nowMs);
        return;
    }
    if (isStatusHeading(settings_.codeSet, frame.heading)) {
        statusFromTributary(frame, nowMs);
        return;
    }
    // The heading names the sender: the control unit polled, and one of its devices.
    receivingFrom_.reset();
    const Station *sender = nullptr;
    if (frame.heading.size() == 2 && frame.heading[0] == controlUnit_) {
        sender = findByAddress(frame.heading[0], frame.heading[1], true);
        if (sender == nullptr) {
            stats_.bscError(bscerr::kUnknownEmbeddedDevice);
        } else if (addressing_ != Addressing::GeneralPoll && sender->number != current_) {
            stats_.bscError(bscerr::kAddressMismatch);
            sender = nullptr;
        }
    } else {
        stats_.bscError(bscerr::kAddressMismatch);
    }
    if (sender != nullptr) {
        receivingFrom_ = sender->number;
    }
    takeText(frame, receivingFrom_, nowMs);
}

void MultipointEngine::statusFromTributary(const Frame &frame, uint64_t nowMs) {
    receivingFrom_.reset();
    const Station *sender = nullptr;
    if (frame.text.size() == kStatusTextSize && frame.text[0] == controlUnit_) {
        sender = findByAddress(frame.text[0], frame.text[1], true);
        if (sender == nullptr) {
            stats_.bscError(bscerr::kUnknownEmbeddedDevice);
        } else if (addressing_ != Addressing::GeneralPoll && sender->number != current_) {
            stats_.bscError(bscerr::kAddressMismatch);
            sender = nullptr;
        }
    } else {
        stats_.bscError(bscerr::kAddressMismatch);
    }
    if (sender == nullptr) {
        takeText(frame, std::nullopt, nowMs);  // refused: NAK
        return;
    }
    // The device is ready for text again: its refusals start over. The status is the
    // firmware's own business and does not reach the host.
    link(sender->number).selectRefusals = 0;
    FrameKind ack = nextAck1_ ? FrameKind::Ack1 : FrameKind::Ack0;
    nextAck1_ = !nextAck1_;
    respond(ack, nowMs);
}

void MultipointEngine::answerToText(const Frame &frame, uint64_t nowMs) {
    bool expected = frame.kind == (expectAck1_ ? FrameKind::Ack1 : FrameKind::Ack0);
    switch (frame.kind) {
        case FrameKind::Ack0:
        case FrameKind::Ack1:
            if (!expected) {
                retransmitOrGiveUp(nowMs);  // the answer to the block before: ours was lost
                return;
            }
            groupAcknowledged(nowMs);
            roundMoved_ = true;
            if (etxCount_ >= mp_.maxConsecutiveEtx || !sendGroup(current_, nowMs)) {
                endOurTurn(nowMs);
            }
            return;
        case FrameKind::Nak:
            stats_.bscError(bscerr::kNakAfterText);
            retransmitOrGiveUp(nowMs);
            return;
        case FrameKind::Wack:
            // Taken, but the station cannot take more for now.
            groupAcknowledged(nowMs);
            roundMoved_ = true;
            endOurTurn(nowMs);
            return;
        case FrameKind::Rvi:
            groupAcknowledged(nowMs);
            roundMoved_ = true;
            events_.raiseExtended(notifyext::kRviReceived);
            address(Addressing::Poll, current_, nowMs);
            return;
        case FrameKind::Eot:
            // The tributary ended the exchange: the block was not acknowledged and stays.
            events_.raiseExtended(notifyext::kReverseAbort);
            groupSize_ = 0;
            nextStation(nowMs);
            return;
        case FrameKind::Text:
            stats_.bscError(bscerr::kReceiverIncorrectState);
            return;
        default:
            return;
    }
}

void MultipointEngine::controlTimeout(uint64_t nowMs) {
    switch (state_) {
        case MultipointState::Pausing:
            startRound(nowMs);
            return;
        case MultipointState::Addressing:
            if (addressing_ == Addressing::Select) {
                selectTimedOut(nowMs);
            } else {
                pollTimedOut(nowMs);
            }
            return;
        case MultipointState::Sending:
            stats_.bscError(bscerr::kTextResponseTimeouts);
            if (++textRetries_ > settings_.maxRetransmissions) {
                giveUp(nowMs);
                return;
            }
            sendControl(FrameKind::Enq, settings_.responseMs, nowMs);  // ask for the answer
            return;
        case MultipointState::Receiving:
            // The tributary fell silent in the middle of its text: what it did not finish
            // was never acknowledged, and it sends it again when polled.
            nextStation(nowMs);
            return;
        default:
            return;
    }
}

}  // namespace kova::sim::bscv2
