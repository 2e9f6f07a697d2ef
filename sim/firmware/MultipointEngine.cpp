/*
 * Runs the link for either role, control station or tributary, from events in time order. tick
 * finds the earliest one and step handles it; decoded frames and expired deadlines then go to the
 * control or the tributary half. Sending ends in transmit, which also sets or clears the single
 * deadline for the answer. A group being sent stays in its station's transmit queue, with current_
 * and groupSize_ naming it, until it is acknowledged or discarded. Queues and activity are kept
 * per station number in links_, which stationsChanged must bring back in line after the table
 * changes.
 */
#include "sim/firmware/MultipointEngine.h"

#include <algorithm>

#include "sim/firmware/FrameCounting.h"
#include "sim/firmware/FrameTypes.h"

namespace kova::sim::bscv2 {

using bsc::Frame;
using bsc::FrameKind;
using bsc::FrameStatus;
using protocol::FrameType;
using protocol::TextEnd;
namespace bscerr = protocol::bscerr;
namespace commserr = protocol::commserr;
namespace opstat = protocol::opstat;

namespace {

// Iterations of one tick at most; each handles at least one event, so this only bounds a
// fault of the engine itself.
constexpr unsigned kMaxStepsPerTick = 100000;

// The two heading characters of a tributary's text: poll address, device address.
constexpr std::size_t kHeadingSize = 2;

}  // namespace

// The decoder's limit includes the heading of a tributary's text: with a maximum data size of 512
// it accepts 514 characters.
MultipointEngine::MultipointEngine(const FirmwareSettings &settings, line::LinePort &port,
                                   Modem &modem, Statistics &stats, NotifyEvents &events,
                                   StationTable &stations)
    : settings_(settings),
      mp_(readMultipointSettings(settings.record, settings.codeSet)),
      port_(port),
      modem_(modem),
      stats_(stats),
      events_(events),
      stations_(stations),
      encoder_(settings.codeSet,
               bsc::FrameOptions{1, settings.additionalSyns, settings.trailingPads}),
      decoder_(settings.codeSet,
               bsc::DecoderOptions{
                   static_cast<std::size_t>(settings.maxDataFrameSize) + kHeadingSize, 15}) {}

// ---- stations and text ----

MultipointEngine::StationLink &MultipointEngine::link(uint8_t number) {
    // Creates the entry when the number has none. Const methods use find instead, and callers
    // check the number against the table where it comes from outside.
    return links_[number];
}

// The result points into the table, so it must not be kept across a change to the table; nullptr
// means the number is not there.
const Station *MultipointEngine::station(uint8_t number) const {
    for (const Station &s : stations_.stations()) {
        if (s.number == number) {
            return &s;
        }
    }
    return nullptr;
}

// Both the control unit and the device must match, and poll chooses which of the station's two
// unit addresses is compared. If two stations share the pair, the first in the table is taken.
const Station *MultipointEngine::findByAddress(uint8_t controlUnit, uint8_t device,
                                               bool poll) const {
    for (const Station &s : stations_.stations()) {
        uint8_t address = poll ? s.pollAddress : s.selectAddress;
        if (address == controlUnit && s.deviceAddress == device) {
            return &s;
        }
    }
    return nullptr;
}

bool MultipointEngine::ownsAddress(uint8_t controlUnit, bool poll) const {
    return std::any_of(
        stations_.stations().begin(), stations_.stations().end(),
        [&](const Station &s) { return (poll ? s.pollAddress : s.selectAddress) == controlUnit; });
}

// In transparent text each DLE is sent twice, so it counts twice here: 510 characters with 3 DLEs
// make 513 and do not fit a limit of 512.
bool MultipointEngine::fitsFrame(const QueuedText &text) const {
    std::size_t size = text.text.size();
    if (text.transparent()) {
        size += static_cast<std::size_t>(std::count(text.text.begin(), text.text.end(),
                                                    bsc::controlCharacters(settings_.codeSet).dle));
    }
    return size <= settings_.maxDataFrameSize;
}

// Transparent text may hold any character; normal text must not hold one that the line would read
// as control.
bool MultipointEngine::sendable(const QueuedText &text) const {
    return text.transparent() || bsc::canSendAsNormalText(settings_.codeSet, text.text);
}

// A number without an entry is inactive. The flag alone decides on a control station; a tributary
// also needs a recent mention: last addressed at 5000 with a time-out of 3000, the station is
// active up to and including 8000.
bool MultipointEngine::stationActive(uint8_t number, uint64_t nowUs) const {
    auto it = links_.find(number);
    if (!open() || it == links_.end() || !it->second.active) {
        return false;
    }
    if (controlStation()) {
        return true;
    }
    // A tributary's station stays active while the control station keeps naming it.
    return nowUs - it->second.lastAddressedUs <= mp_.secPollTimeoutUs;
}

TextQueue &MultipointEngine::transmitQueue(uint8_t number) {
    return link(number).tx;
}

TextQueue &MultipointEngine::receiveQueue(uint8_t number) {
    return link(number).rx;
}

uint8_t MultipointEngine::transmitDiscards(uint8_t number) const {
    auto it = links_.find(number);
    return it == links_.end() ? 0 : it->second.txDiscards;
}

// Not const because link() may create the entry of a station that has had no traffic.
std::optional<uint8_t> MultipointEngine::stationWithText() {
    for (const Station &s : stations_.stations()) {
        if (!link(s.number).rx.empty()) {
            return s.number;
        }
    }
    return std::nullopt;
}

void MultipointEngine::textQueued(uint64_t nowUs) {
    stationsChanged(nowUs);
}

void MultipointEngine::stationsChanged(uint64_t nowUs) {
    for (auto it = links_.begin(); it != links_.end();) {
        // erase returns the following entry, so the loop goes on without touching the erased one.
        // The station's queues and counters go with it.
        it = station(it->first) == nullptr ? links_.erase(it) : std::next(it);
    }
    if (controlStation() &&
        (state_ == MultipointState::Idle || state_ == MultipointState::Pausing)) {
        // Nothing under way: a new round takes in the new text or station at once.
        startRound(nowUs);
    }
}

// Clears the receive queues only. ITB blocks held for a transmission that has not ended are in no
// queue yet and are neither dropped nor counted.
std::size_t MultipointEngine::flushReceived() {
    std::size_t dropped = 0;
    for (auto &[number, l] : links_) {
        dropped += l.rx.clear();
    }
    return dropped;
}

std::size_t MultipointEngine::flushWaitingText() {
    bool underWay = state_ == MultipointState::Sending;
    std::size_t dropped = 0;
    for (auto &[number, l] : links_) {
        // The group on the line stays: it may have to be sent again, and its acknowledgement
        // removes groupSize_ blocks from the head. With 5 blocks queued and 2 on the line, 3 are
        // dropped.
        dropped += l.tx.truncate(underWay && number == current_ ? groupSize_ : 0);
    }
    return dropped;
}

protocol::LinkStatus MultipointEngine::status() const {
    protocol::LinkStatus s;
    switch (state_) {
        case MultipointState::Closed:
            s.internalState = 0;
            break;
        case MultipointState::Idle:
        case MultipointState::Elsewhere:
            s.internalState = 1;
            break;
        case MultipointState::Addressing:
        case MultipointState::Sending:
            s.internalState = 3;
            break;
        case MultipointState::Receiving:
            s.internalState = 4;
            break;
        case MultipointState::Pausing:
            s.internalState = 6;
            break;
    }
    std::size_t rx = 0;
    std::size_t tx = 0;
    bool anyFull = false;
    for (const auto &[number, l] : links_) {
        rx += l.rx.size();
        tx += l.tx.size();
        // One full queue is enough to report no free transmit buffer, even when other stations
        // still have room.
        anyFull = anyFull || l.tx.full();
    }
    // The reply has one byte for the sum over all stations, so 300 waiting texts are reported as
    // 255.
    s.framesQueuedForReception = static_cast<uint8_t>(std::min<std::size_t>(rx, 0xFF));
    s.framesQueuedForTransmission = static_cast<uint8_t>(std::min<std::size_t>(tx, 0xFF));
    s.transmitBufferFree = anyFull ? 0 : 1;
    s.receiverHalted = open() ? 0 : 1;
    s.pollMode = pollMode;
    return s;
}

// ---- opening and closing ----

void MultipointEngine::openLink(uint64_t nowUs) {
    state_ = MultipointState::Idle;
    // The levels at opening are the baseline; step reports a modem change only against them.
    lastDcd_ = modem_.dcd();
    lastCts_ = modem_.cts(nowUs);
    decoder_.reset();
    deadlineUs_.reset();
    retries_ = 0;
    // Activity has to be earned again by an answer, and with no rounds left to skip, each enabled
    // station is considered in the first round.
    for (auto &[number, l] : links_) {
        l.active = false;
        l.skipRounds = 0;
    }
    events_.raise(notify::kLinkChanged);
    // A tributary sends nothing on opening; it stays idle until it is addressed.
    if (controlStation()) {
        startRound(nowUs);
    }
}

void MultipointEngine::closeLink(uint64_t nowUs) {
    // Taken before the state changes, since afterwards nothing tells whether an exchange was under
    // way.
    bool holdsLine = state_ == MultipointState::Addressing || state_ == MultipointState::Sending ||
                     state_ == MultipointState::Receiving;
    if (holdsLine) {
        // Whoever waits for us is told that this station is gone.
        sendControl(FrameKind::Eot, std::nullopt, nowUs);
    }
    state_ = MultipointState::Closed;
    deadlineUs_.reset();
    // Text in both directions is lost on closing, while the entries and their discard counts
    // remain.
    for (auto &[number, l] : links_) {
        l.tx.clear();
        l.rx.clear();
        l.active = false;
    }
    itbBlocks_.clear();
    groupSize_ = 0;
    stats_.bscError(bscerr::kReceiverHalted);
    events_.raise(notify::kLinkChanged);
}

// ---- time ----

std::optional<uint64_t> MultipointEngine::nextEvent() const {
    // The earliest of signal change, frame start, frame arrival and deadline; nothing when none is
    // pending.
    std::optional<uint64_t> next;
    auto consider = [&](std::optional<uint64_t> t) {
        if (t && (!next || *t < *next)) {
            next = t;
        }
    };
    if (port_.signalsChanged()) {
        // A signal change carries no time of its own; 0 puts it ahead of the other events.
        consider(0);
    }
    consider(port_.nextStart());
    consider(port_.nextArrival());
    consider(deadlineUs_);
    return next;
}

std::optional<uint64_t> MultipointEngine::nextWakeup() const {
    return nextEvent();
}

// Events are handled at their own time, not at the time of the call: with events due at 1000 and
// 1500, a tick at 2000 takes one step at each, and answers and deadlines are reckoned from there.
// The next event is looked up again after each step because a step can create new ones.
void MultipointEngine::tick(uint64_t nowUs) {
    for (unsigned i = 0; i < kMaxStepsPerTick; ++i) {
        std::optional<uint64_t> due = nextEvent();
        if (!due || *due > nowUs) {
            return;
        }
        step(*due == 0 ? nowUs : *due);  // 0: a signal change, looked at now
    }
}

void MultipointEngine::step(uint64_t t) {
    if (port_.signalsChanged()) {
        // Carrier and CTS matter to the transmitter only when it sends; a multipoint line's
        // own time-outs take care of a station that vanished. The host hears of a change.
        port_.clearSignalsChanged();
        bool dcd = modem_.dcd();
        bool cts = modem_.cts(t);
        if (dcd != lastDcd_ || cts != lastCts_) {
            events_.raise(notify::kModemChanged);
        }
        lastDcd_ = dcd;
        lastCts_ = cts;
    }
    // Frame starts come before the deadline check, so that an answer already on its way moves the
    // deadline before it can expire.
    for (const line::LinePort::Arriving &incoming : port_.takeStarted(t)) {
        frameArriving(incoming);
    }
    for (const std::vector<uint8_t> &burst : port_.takeArrived(t)) {
        receive(burst, t);
    }
    // Looked at last, so a frame arriving at the very moment of the deadline is handled first and
    // may have replaced or cleared it.
    if (deadlineUs_ && *deadlineUs_ <= t) {
        // Cleared before the handler runs, because the handler may set the next deadline.
        deadlineUs_.reset();
        if (controlStation()) {
            controlTimeout(t);
        } else {
            tributaryTimeout(t);
        }
    }
}

void MultipointEngine::frameArriving(const line::LinePort::Arriving &incoming) {
    // A frame counts as arriving from its first character: the wait for it runs again in
    // full from its last one.
    std::optional<uint32_t> waitUs = frameWaitUs();
    if (deadlineUs_ && waitUs) {
        // The deadline only ever moves later: set at 10000, with a frame whose last character
        // comes at 12000 and a wait of 3000, it becomes 15000.
        deadlineUs_ = std::max(*deadlineUs_, incoming.lastUs + *waitUs);
    }
}

// Nothing for the other states, so traffic heard during a pause does not put off the next round.
std::optional<uint32_t> MultipointEngine::frameWaitUs() const {
    switch (state_) {
        case MultipointState::Addressing:
        case MultipointState::Sending:
            return settings_.responseUs;
        case MultipointState::Receiving:
            return settings_.rxDataUs;
        default:
            return std::nullopt;
    }
}

void MultipointEngine::receive(const std::vector<uint8_t> &burst, uint64_t nowUs) {
    if (!open()) {
        return;  // the receiver is halted
    }
    // The decoder keeps a running total, so the statistics take the difference over this burst.
    uint32_t syncsBefore = decoder_.syncsParsed();
    std::vector<Frame> frames = decoder_.push(burst);
    stats_.op(opstat::kMessageSyncsParsed, decoder_.syncsParsed() - syncsBefore);
    if (decoder_.inFrame()) {
        // The transmission ended inside a frame (a text with no end, or its end damaged).
        if (state_ != MultipointState::Elsewhere) {
            stats_.bscError(bscerr::kParserEndOfBuffer);
        }
        // The rest of a broken frame must not be joined to the next burst, which is a transmission
        // of its own.
        decoder_.reset();
    }
    for (const Frame &frame : frames) {
        if (!open()) {
            return;
        }
        // The counting here is for the control station only; a tributary's frames are handed on
        // uncounted.
        if (controlStation()) {
            stats_.op(opstat::kReceivedFramesProcessed);
            countReceived(frame);
            controlFrame(frame, nowUs);
        } else {
            tributaryFrame(frame, nowUs);
        }
    }
}

void MultipointEngine::countReceived(const Frame &frame) {
    // A multipoint line has no circuit assurance mode.
    countReceivedFrame(stats_, frame, false);
}

// ---- sending ----

void MultipointEngine::transmit(std::vector<uint8_t> bytes, std::vector<FrameType> types,
                                std::optional<uint32_t> replyWaitUs, uint64_t nowUs) {
    // Stays at the current time when the modem blocks the sending, so the reply deadline still
    // runs and the exchange does not hang.
    uint64_t leftAt = nowUs;
    if (settings_.switchedCtsRts && !modem_.cts(nowUs)) {
        modem_.raiseForTransmit(nowUs);
    }
    // Three outcomes: send now, send when CTS is due, or not at all. With RTS raised at 1000 and a
    // CTS wait of 500, the port is given 1500 as the start.
    std::optional<uint64_t> startAt =
        modem_.cts(nowUs) ? std::optional<uint64_t>(nowUs) : modem_.ctsRisesAt(nowUs);
    if (startAt) {
        leftAt = port_.transmit(*startAt, bytes, settings_.bitsPerSecond);
        for (FrameType type : types) {
            stats_.sent(type);
        }
    } else {
        // The modem does not let us send: the frames are lost, and the time-outs of the
        // exchange take over as for frames lost on the line.
        stats_.commsError(commserr::kCtsWaitTimeouts);
    }
    if (replyWaitUs) {
        deadlineUs_ = leftAt + *replyWaitUs;
    } else {
        // Without this a deadline from the step before would expire into a state that no longer
        // waits for it.
        deadlineUs_.reset();
    }
}

void MultipointEngine::sendControl(FrameKind kind, std::optional<uint32_t> replyWaitUs,
                                   uint64_t nowUs) {
    transmit(encoder_.control(kind), {controlFrameType(kind)}, replyWaitUs, nowUs);
}

void MultipointEngine::respond(FrameKind kind, uint64_t nowUs) {
    // Kept so that an ENQ from the sender, asking again after a lost answer, gets the same answer
    // and not the next ACK.
    lastResponse_ = kind;
    sendControl(kind, settings_.rxDataUs, nowUs);
}

// Sends the first complete group of the station's queue without removing it, so sending again is
// just another call. False means there was nothing to send, and then neither the state nor the
// deadline has changed.
bool MultipointEngine::sendGroup(uint8_t number, uint64_t nowUs) {
    const Station *s = station(number);
    TextQueue &tx = link(number).tx;
    groupSize_ = tx.completeGroup();
    if (s == nullptr || groupSize_ == 0) {
        groupSize_ = 0;
        return false;
    }
    std::vector<uint8_t> heading;
    if (!controlStation()) {
        // Only a tributary names itself in its text; the control station has already named the
        // receiver in the selection.
        heading = {s->pollAddress, s->deviceAddress};
    }
    std::vector<bsc::TextBlock> blocks;
    std::vector<FrameType> types;
    for (std::size_t i = 0; i < groupSize_; ++i) {
        const QueuedText &q = tx.at(i);
        blocks.push_back(bsc::TextBlock{q.text, q.transparent()});
        // Blocks before the last are counted as ITB, the last by its own end: a group of three
        // closed by ETX gives ITB, ITB, ETX.
        types.push_back(textFrameType(i + 1 < groupSize_ ? TextEnd::Itb : q.end()));
    }
    // The heading goes into the first block only; the group is never empty here, so front()
    // exists.
    blocks.front().heading = heading;
    std::optional<std::vector<uint8_t>> bytes = encoder_.text(blocks, tx.at(groupSize_ - 1).end());
    current_ = number;
    state_ = MultipointState::Sending;
    transmit(bytes.value_or(std::vector<uint8_t>{}), std::move(types), settings_.responseUs, nowUs);
    return true;
}

void MultipointEngine::groupAcknowledged(uint64_t nowUs) {
    (void)nowUs;
    StationLink &l = link(current_);
    TextEnd end = TextEnd::Etx;
    // The queue is tested as well as the count, since popping from an empty queue must not happen
    // if it holds fewer blocks than were sent.
    for (std::size_t i = 0; i < groupSize_ && !l.tx.empty(); ++i) {
        end = l.tx.pop().end();
    }
    // After the loop end is that of the last block taken off. Only ETX counts towards the
    // consecutive texts one selection may carry; a group closed by ETB does not.
    if (end == TextEnd::Etx) {
        ++etxCount_;
    }
    groupSize_ = 0;
    textRetries_ = 0;
    // The acknowledgements alternate between ACK0 and ACK1; the other one arriving later is how a
    // lost block is noticed.
    expectAck1_ = !expectAck1_;
    events_.raise(notify::kTransmitDone);
}

void MultipointEngine::discardGroup(uint8_t number, std::size_t counter) {
    StationLink &l = link(number);
    // A group already sent is dropped by its recorded size. If the selection failed before any
    // text went out, groupSize_ is 0 and the first complete group goes instead.
    std::size_t count = number == current_ && groupSize_ != 0 ? groupSize_ : l.tx.completeGroup();
    for (std::size_t i = 0; i < count && !l.tx.empty(); ++i) {
        l.tx.pop();
        stats_.bscError(counter);
        // The count stays at 255 and does not wrap to 0.
        if (l.txDiscards != 0xFF) {
            ++l.txDiscards;
        }
    }
    groupSize_ = 0;
    textRetries_ = 0;
    events_.raise(notify::kTransmitDiscard);
}

void MultipointEngine::retransmitOrGiveUp(uint64_t nowUs) {
    // With a maximum of 3, three more attempts are made and the fourth failure gives up. On a
    // control station, response time-outs add to the same counter, so both kinds of failure share
    // the limit.
    if (++textRetries_ <= settings_.maxRetransmissions) {
        if (sendingStatus_) {
            sendStatus(current_, nowUs);
        } else {
            sendGroup(current_, nowUs);
        }
        return;
    }
    giveUp(nowUs);
}

void MultipointEngine::giveUp(uint64_t nowUs) {
    if (sendingStatus_) {
        // The status is not text of the host's: it is simply not said.
        link(current_).statusPending = false;
        sendingStatus_ = false;
    } else {
        discardGroup(current_, bscerr::kTransmitRetriesExceeded);
    }
    // The turn is closed with EOT after either case, so the other side does not go on waiting for
    // text.
    endOurTurn(nowUs);
}

void MultipointEngine::endOurTurn(uint64_t nowUs) {
    sendControl(FrameKind::Eot, std::nullopt, nowUs);
    // Forgets the group without removing its blocks: what was neither acknowledged nor discarded
    // stays queued for a later turn.
    groupSize_ = 0;
    if (controlStation()) {
        nextStation(nowUs);
    } else {
        state_ = MultipointState::Idle;
    }
}

// ---- receiving text ----

void MultipointEngine::takeText(const Frame &frame, std::optional<uint8_t> number, uint64_t nowUs) {
    if (frame.status == FrameStatus::BadBlockCheck || frame.status == FrameStatus::TooLong ||
        frame.status == FrameStatus::Aborted) {
        if (frame.status == FrameStatus::BadBlockCheck) {
            stats_.bscError(bscerr::kReceiverBadBcc);
        } else if (frame.status == FrameStatus::TooLong) {
            stats_.bscError(bscerr::kReceiverTooLong);
        }
        // Remembered because a damaged ITB block gets no answer of its own: the refusal follows
        // with the block that ends the transmission.
        itbDropped_ = true;
        if (frame.end != TextEnd::Itb || frame.status == FrameStatus::Aborted) {
            // The whole transmission goes again.
            itbBlocks_.clear();
            itbDropped_ = false;
            respond(FrameKind::Nak, nowUs);
        } else {
            // Nothing is sent here, so the wait for the next block has to be renewed by hand.
            deadlineUs_ = nowUs + settings_.rxDataUs;
        }
        return;
    }
    if (!number) {
        // Refused for its address: counted by the caller, and never acknowledged, so the
        // sender keeps it.
        itbBlocks_.clear();
        itbDropped_ = false;
        respond(FrameKind::Nak, nowUs);
        return;
    }
    TextQueue &rx = link(*number).rx;
    QueuedText block{frame.text, protocol::bscFlagsFor(frame.transparent, frame.end)};
    // Held blocks count as used room although they are not queued yet: with a capacity of 8, 5
    // texts waiting and 3 held, the next ITB block is dropped.
    if (frame.end == TextEnd::Itb) {
        // ITB blocks are answered together with the block that ends the transmission.
        if (rx.size() + itbBlocks_.size() >= rx.capacity()) {
            stats_.bscError(bscerr::kReceiverItbNoBuffers);
            itbDropped_ = true;
        } else {
            itbBlocks_.push_back(std::move(block));
        }
        deadlineUs_ = nowUs + settings_.rxDataUs;
        return;
    }
    // All or nothing, because a NAK makes the sender repeat the whole transmission. With a
    // capacity of 8, 6 waiting, 1 held and this block make 8 and fit; with 7 waiting they make 9
    // and are refused.
    if (itbDropped_ || rx.size() + itbBlocks_.size() + 1 > rx.capacity()) {
        // A block lost earlier in the transmission has been counted where it was lost, if it has a
        // counter.
        if (!itbDropped_) {
            stats_.bscError(bscerr::kReceiverNoBuffers);
        }
        itbBlocks_.clear();
        itbDropped_ = false;
        events_.raise(notify::kReceiveDiscard);
        respond(FrameKind::Nak, nowUs);
        return;
    }
    // The held blocks go in ahead of the final one, which keeps the order of the line, and only
    // now, so the host never reads part of a refused transmission.
    for (QueuedText &itb : itbBlocks_) {
        rx.push(std::move(itb));
    }
    itbBlocks_.clear();
    rx.push(std::move(block));
    events_.raise(notify::kTextReceived);
    // Tells the control station that the round carried text, so the next one follows without the
    // restart pause.
    roundMoved_ = true;
    FrameKind ack = nextAck1_ ? FrameKind::Ack1 : FrameKind::Ack0;
    // Switched only on acceptance: after a NAK the repeated text is still answered with the ACK
    // that was due for it.
    nextAck1_ = !nextAck1_;
    respond(ack, nowUs);
}

}  // namespace kova::sim::bscv2
