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

void MultipointEngine::startRound(uint64_t nowUs) {
    round_.clear();
    for (const Station &s : stations_.stations()) {
        round_.push_back(s.number);
    }
    roundPos_ = 0;
    generalPolled_.clear();
    roundSent_ = false;
    roundMoved_ = false;
    nextStation(nowUs);
}

void MultipointEngine::nextStation(uint64_t nowUs) {
    state_ = MultipointState::Idle;
    deadlineUs_.reset();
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
            address(Addressing::Select, number, nowUs);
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
                address(Addressing::GeneralPoll, number, nowUs);
                return;
            }
            continue;
        }
        if (!l.rx.full()) {
            address(Addressing::Poll, number, nowUs);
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
        deadlineUs_ = nowUs + std::max(settings_.restartUs, kTimerUnitUs);
        return;
    }
    if (roundMoved_ || settings_.restartUs == 0) {
        startRound(nowUs);
        return;
    }
    state_ = MultipointState::Pausing;
    deadlineUs_ = nowUs + settings_.restartUs;
}

void MultipointEngine::address(Addressing kind, uint8_t number, uint64_t nowUs) {
    const Station *s = station(number);
    if (s == nullptr) {
        nextStation(nowUs);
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
        nextStation(nowUs);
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
    transmit(std::move(bytes), {FrameType::Eot, FrameType::Enq}, settings_.responseUs, nowUs);
}

void MultipointEngine::readdress(uint64_t nowUs) {
    address(addressing_, current_, nowUs);
}

void MultipointEngine::setActive(bool active, uint64_t nowUs) {
    auto mark = [&](uint8_t number) {
        StationLink &l = link(number);
        l.active = active;
        l.lastAddressedUs = nowUs;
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

void MultipointEngine::controlFrame(const Frame &frame, uint64_t nowUs) {
    if (frame.kind == FrameKind::Unknown || frame.status == FrameStatus::BadFormat) {
        return;  // nothing can be answered to it; the time-out asks again
    }
    switch (state_) {
        case MultipointState::Addressing:
            answerToAddressing(frame, nowUs);
            return;
        case MultipointState::Receiving:
            textFromTributary(frame, nowUs);
            return;
        case MultipointState::Sending:
            answerToText(frame, nowUs);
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

void MultipointEngine::answerToAddressing(const Frame &frame, uint64_t nowUs) {
    if (addressing_ != Addressing::Select) {
        if (frame.kind == FrameKind::Eot) {
            setActive(true, nowUs);  // answered: nothing to send
            nextStation(nowUs);
        } else if (frame.kind == FrameKind::Text) {
            setActive(true, nowUs);
            state_ = MultipointState::Receiving;
            nextAck1_ = true;
            textFromTributary(frame, nowUs);
        }
        return;
    }
    switch (frame.kind) {
        case FrameKind::Ack0:
            setActive(true, nowUs);
            link(current_).selectRefusals = 0;
            retries_ = 0;
            expectAck1_ = true;
            etxCount_ = 0;
            if (!sendGroup(current_, nowUs)) {
                endOurTurn(nowUs);  // the text was flushed meanwhile
            }
            return;
        case FrameKind::Rvi:
            // The station has text of its own to send first: it is polled at once, and the
            // selection comes again in the next round.
            setActive(true, nowUs);
            events_.raiseExtended(notifyext::kRviReceived);
            address(Addressing::Poll, current_, nowUs);
            return;
        case FrameKind::Wack:
        case FrameKind::Nak:
        case FrameKind::Eot:
            setActive(true, nowUs);
            selectRefused(nowUs);
            return;
        case FrameKind::Text:
            stats_.bscError(bscerr::kReceiverIncorrectState);
            events_.raise(notify::kReceiveDiscard);
            return;
        default:
            return;
    }
}

void MultipointEngine::selectRefused(uint64_t nowUs) {
    // The station is there but cannot take text now: it is selected again in the next
    // round, and the text is given up after pri_select_retries refusals.
    StationLink &l = link(current_);
    if (++l.selectRefusals > mp_.selectRetries) {
        l.selectRefusals = 0;
        discardGroup(current_, bscerr::kSelectRetriesExceeded);
    }
    nextStation(nowUs);
}

void MultipointEngine::selectTimedOut(uint64_t nowUs) {
    stats_.bscError(bscerr::kUnknownDeviceSelected);  // no response on select
    if (++retries_ <= mp_.selectRetries) {
        readdress(nowUs);
        return;
    }
    discardGroup(current_, bscerr::kSelectRetriesExceeded);
    setActive(false, nowUs);
    nextStation(nowUs);
}

void MultipointEngine::pollTimedOut(uint64_t nowUs) {
    stats_.bscError(bscerr::kUnknownDevicePolled);  // no response on poll
    if (++retries_ <= mp_.fastPollRetries) {
        readdress(nowUs);
        return;
    }
    setActive(false, nowUs);
    nextStation(nowUs);
}

void MultipointEngine::textFromTributary(const Frame &frame, uint64_t nowUs) {
    switch (frame.kind) {
        case FrameKind::Text:
            break;
        case FrameKind::Eot:
            nextStation(nowUs);  // the tributary has sent what it had
            return;
        case FrameKind::Enq:
            if (frame.text.empty()) {
                respond(lastResponse_, nowUs);  // our answer was lost: the same again
            }
            return;
        default:
            return;
    }
    if (!frame.good() || frame.afterItb) {
        takeText(frame, receivingFrom_, nowUs);
        return;
    }
    if (isStatusHeading(settings_.codeSet, frame.heading)) {
        statusFromTributary(frame, nowUs);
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
    takeText(frame, receivingFrom_, nowUs);
}

void MultipointEngine::statusFromTributary(const Frame &frame, uint64_t nowUs) {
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
        takeText(frame, std::nullopt, nowUs);  // refused: NAK
        return;
    }
    // The device is ready for text again: its refusals start over. The status is the
    // firmware's own business and does not reach the host.
    link(sender->number).selectRefusals = 0;
    FrameKind ack = nextAck1_ ? FrameKind::Ack1 : FrameKind::Ack0;
    nextAck1_ = !nextAck1_;
    respond(ack, nowUs);
}

void MultipointEngine::answerToText(const Frame &frame, uint64_t nowUs) {
    bool expected = frame.kind == (expectAck1_ ? FrameKind::Ack1 : FrameKind::Ack0);
    switch (frame.kind) {
        case FrameKind::Ack0:
        case FrameKind::Ack1:
            if (!expected) {
                retransmitOrGiveUp(nowUs);  // the answer to the block before: ours was lost
                return;
            }
            groupAcknowledged(nowUs);
            roundMoved_ = true;
            if (etxCount_ >= mp_.maxConsecutiveEtx || !sendGroup(current_, nowUs)) {
                endOurTurn(nowUs);
            }
            return;
        case FrameKind::Nak:
            stats_.bscError(bscerr::kNakAfterText);
            retransmitOrGiveUp(nowUs);
            return;
        case FrameKind::Wack:
            // Taken, but the station cannot take more for now.
            groupAcknowledged(nowUs);
            roundMoved_ = true;
            endOurTurn(nowUs);
            return;
        case FrameKind::Rvi:
            groupAcknowledged(nowUs);
            roundMoved_ = true;
            events_.raiseExtended(notifyext::kRviReceived);
            address(Addressing::Poll, current_, nowUs);
            return;
        case FrameKind::Eot:
            // The tributary ended the exchange: the block was not acknowledged and stays.
            events_.raiseExtended(notifyext::kReverseAbort);
            groupSize_ = 0;
            nextStation(nowUs);
            return;
        case FrameKind::Text:
            stats_.bscError(bscerr::kReceiverIncorrectState);
            return;
        default:
            return;
    }
}

void MultipointEngine::controlTimeout(uint64_t nowUs) {
    switch (state_) {
        case MultipointState::Pausing:
            startRound(nowUs);
            return;
        case MultipointState::Addressing:
            if (addressing_ == Addressing::Select) {
                selectTimedOut(nowUs);
            } else {
                pollTimedOut(nowUs);
            }
            return;
        case MultipointState::Sending:
            stats_.bscError(bscerr::kTextResponseTimeouts);
            if (++textRetries_ > settings_.maxRetransmissions) {
                giveUp(nowUs);
                return;
            }
            sendControl(FrameKind::Enq, settings_.responseUs, nowUs);  // ask for the answer
            return;
        case MultipointState::Receiving:
            // The tributary fell silent in the middle of its text: what it did not finish
            // was never acknowledged, and it sends it again when polled.
            nextStation(nowUs);
            return;
        default:
            return;
    }
}

}  // namespace kova::sim::bscv2
