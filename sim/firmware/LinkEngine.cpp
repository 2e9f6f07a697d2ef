/*
 * Runs one station's end of a BSC link as a state machine driven by time in microseconds. tick
 * keeps asking nextEvent for the earliest thing due and lets step handle it: signals, transmitter,
 * arrivals, then the deadline. Outgoing frames pass through outgoing_ and runTransmitter, which
 * waits for CTS and starts the reply deadline. The single deadlineUs_ serves both replies and
 * pauses, so onTimeout finds its meaning in state_, awaiting_ and delayed_. A group being sent
 * stays in txQueue_ until it is acknowledged or given up, so that a retransmission can be built
 * from the same blocks.
 */
#include "sim/firmware/LinkEngine.h"

#include <algorithm>

#include "sim/firmware/FrameTypes.h"

namespace kova::sim::bscv2 {

using bsc::FrameKind;
using protocol::FrameType;
using protocol::TextEnd;
namespace bscerr = protocol::bscerr;
namespace commserr = protocol::commserr;

namespace {

// Iterations of one tick at most; each handles at least one event, so this only bounds a
// fault of the engine itself.
constexpr unsigned kMaxStepsPerTick = 100000;

}  // namespace

LinkEngine::LinkEngine(const FirmwareSettings &settings, line::LinePort &port, Modem &modem,
                       Statistics &stats, NotifyEvents &events, uint64_t seed)
    : settings_(settings),
      port_(port),
      modem_(modem),
      stats_(stats),
      events_(events),
      random_(static_cast<std::mt19937::result_type>(seed)),
      encoder_(settings.codeSet,
               bsc::FrameOptions{1, settings.additionalSyns, settings.trailingPads}),
      decoder_(settings.codeSet, bsc::DecoderOptions{settings.maxDataFrameSize, 15}) {
    // The level at construction is the baseline that checkSignals compares with.
    lastDcd_ = modem_.dcd();
    if (settings.passiveReceive) {
        passive_ = std::make_unique<PassiveReceiver>(settings_, stats_, events_, rxQueue_);
    }
}

void LinkEngine::openLink(uint64_t nowUs) {
    state_ = LinkState::Idle;
    decoder_.reset();
    nextAck1_ = true;
    expectAck1_ = true;
    retries_ = 0;
    // The present levels become the new baseline, so a change from before the opening is not taken
    // for a signal drop on the open link.
    lastDcd_ = modem_.dcd();
    lastCts_ = modem_.cts(nowUs);
    events_.raise(notify::kLinkChanged);
    if (passive_) {
        passive_->reset();  // listening from now on; the tap never bids
        return;
    }
    if (settings_.dialUp) {
        enterCircuitAssurance(nowUs);
        return;
    }
    maybeBid(nowUs);
}

// The farewell frame is queued before anything is cleared, because the choice between DLE EOT, EOT
// and nothing depends on the old state. outgoing_ is left as it is, so a farewell still waiting
// for CTS can leave after the link is closed: step runs the transmitter in any state.
void LinkEngine::closeLink(uint64_t nowUs) {
    LinkState was = state_;
    if (settings_.dialUp && !passive_ && !inCam_) {
        // Closing a switched link ends the circuit.
        sendCam(FrameKind::Disc, protocol::CamFrameType::Disc, false, std::nullopt, nowUs);
    } else if (was == LinkState::Bidding || was == LinkState::Sending ||
               was == LinkState::SendDelay || was == LinkState::Receiving) {
        // Whoever holds the line is told that this station is gone.
        sendControl(FrameKind::Eot, std::nullopt, nowUs);
    }
    state_ = LinkState::Closed;
    inCam_ = false;
    camAwaiting_ = false;
    deadlineUs_.reset();
    awaiting_ = Awaiting::Nothing;
    delayed_ = Delayed::Nothing;
    txQueue_.clear();
    rxQueue_.clear();
    itbBlocks_.clear();
    groupSize_ = 0;
    messageOpen_ = false;
    stats_.bscError(bscerr::kReceiverHalted);
    events_.raise(notify::kLinkChanged);
}

bool LinkEngine::fitsFrame(const QueuedText &text) const {
    std::size_t size = text.text.size();
    // A DLE inside transparent text is doubled on the line and so counts twice: with a limit of
    // 1000, 998 characters with three DLEs among them come to 1001 and do not fit.
    if (text.transparent()) {
        size += static_cast<std::size_t>(std::count(text.text.begin(), text.text.end(),
                                                    bsc::controlCharacters(settings_.codeSet).dle));
    }
    return size <= settings_.maxDataFrameSize;
}

bool LinkEngine::sendable(const QueuedText &text) const {
    return text.transparent() || bsc::canSendAsNormalText(settings_.codeSet, text.text);
}

void LinkEngine::textQueued(uint64_t nowUs) {
    if (state_ == LinkState::SendDelay && delayed_ == Delayed::Ttd && txQueue_.completeGroup()) {
        // The message's next block has come: it goes at the end of the TTD pause.
        delayed_ = Delayed::ContinueMessage;
    }
    // Has no effect during a pause or an exchange; it starts a bid when the link is idle and the
    // new text completes a group.
    maybeBid(nowUs);
}

std::size_t LinkEngine::flushWaitingText() {
    // A group under way has to stay queued, because groupAcknowledged pops groupSize_ blocks when
    // the answer comes.
    bool underWay = state_ == LinkState::Sending || state_ == LinkState::SendDelay;
    return txQueue_.truncate(underWay ? groupSize_ : 0);
}

protocol::LinkStatus LinkEngine::status(uint64_t nowUs) const {
    protocol::LinkStatus s;
    // WaitCts is worked out from the front frame for this report alone; state_ keeps the protocol
    // state that onTimeout needs.
    bool waitingForCts =
        !outgoing_.empty() && outgoing_.front().ctsGiveUpAtUs && !modem_.cts(nowUs);
    s.internalState = static_cast<uint8_t>(waitingForCts ? LinkState::WaitCts : state_);
    s.framesQueuedForReception = static_cast<uint8_t>(rxQueue_.size());
    s.framesQueuedForTransmission = static_cast<uint8_t>(txQueue_.size());
    s.transmitBufferFree = txQueue_.full() ? 0 : 1;
    s.receiverHalted = state_ == LinkState::Closed ? 1 : 0;
    s.pollMode = pollMode;
    return s;
}

// ---- time ----

std::optional<uint64_t> LinkEngine::nextEvent() const {
    std::optional<uint64_t> next;
    auto consider = [&](std::optional<uint64_t> t) {
        if (t && (!next || *t < *next)) {
            next = t;
        }
    };
    if (port_.signalsChanged()) {
        // Time 0 comes before any other event, so a signal change is handled first; tick puts the
        // present time in its place.
        consider(0);
    }
    consider(port_.nextStart());
    consider(port_.nextArrival());
    consider(deadlineUs_);
    consider(rtsDropAtUs_);
    if (!outgoing_.empty()) {
        const Outgoing &out = outgoing_.front();
        // The moment the front frame can leave or is given up. With notBeforeUs 1000 and CTS due
        // to rise at 21000, that is 21000; with no rise in sight and a give-up time of 501000, it
        // is 501000.
        uint64_t ready = out.notBeforeUs;
        if (auto rise = modem_.ctsRisesAt(ready)) {
            ready = std::max(ready, *rise);
        }
        if (!modem_.cts(ready) && out.ctsGiveUpAtUs) {
            ready = std::max(ready, *out.ctsGiveUpAtUs);
        }
        consider(ready);
    }
    return next;
}

std::optional<uint64_t> LinkEngine::nextWakeup() const {
    return nextEvent();
}

void LinkEngine::tick(uint64_t nowUs) {
    for (unsigned i = 0; i < kMaxStepsPerTick; ++i) {
        // Asked again after each step, since a step may create new events. Each runs at its own
        // due time, not at the time of the tick. With a bid deadline at 500000 and a restart pause
        // of 100000, tick(800000) handles the time-out at 500000 and the next bid at 600000, so
        // late ticks do not stretch the timers.
        std::optional<uint64_t> due = nextEvent();
        if (!due || *due > nowUs) {
            break;
        }
        step(*due == 0 ? nowUs : *due);  // 0: a signal change, looked at now
    }
    // Once the due events are done, the tap is also shown the characters so far of bursts still on
    // their way.
    if (passive_ && settings_.streamingReceive && open()) {
        for (const line::LinePort::FromEnd &soFar : port_.charactersSoFar(nowUs)) {
            passive_->arriving(soFar);
        }
    }
}

void LinkEngine::step(uint64_t t) {
    if (port_.signalsChanged()) {
        checkSignals(t);
    }
    if (rtsDropAtUs_ && *rtsDropAtUs_ <= t) {
        rtsDropAtUs_.reset();
        modem_.dropAfterTransmit();
    }
    runTransmitter(t);
    if (passive_) {
        port_.takeStarted(t);  // the tap waits for nothing
        // Bursts are taken from the port even while the link is closed, and are then dropped.
        for (const line::LinePort::FromEnd &burst : port_.takeArrivedFromEnds(t)) {
            if (open()) {
                passive_->arrived(burst);
            }
        }
        return;
    }
    for (const line::LinePort::Arriving &incoming : port_.takeStarted(t)) {
        frameArriving(incoming);
    }
    for (std::vector<uint8_t> &burst : port_.takeArrived(t)) {
        receive(std::move(burst), t);
    }
    // Looked at after the arrivals, so a burst due at the same moment as the deadline is received
    // first.
    if (deadlineUs_ && *deadlineUs_ <= t) {
        // Cleared before the call, because onTimeout often sets the next deadline and a later
        // reset would wipe it out.
        deadlineUs_.reset();
        onTimeout(t);
    }
}

void LinkEngine::checkSignals(uint64_t nowUs) {
    port_.clearSignalsChanged();
    bool dcd = modem_.dcd();
    bool cts = modem_.cts(nowUs);
    if (dcd != lastDcd_ || cts != lastCts_) {
        events_.raise(notify::kModemChanged);
    }
    if (open() && lastDcd_ && !dcd) {
        stats_.commsError(commserr::kDcdDroppedUnexpectedly);
        // The rest of a frame cut off by the loss of carrier will not come, so the decoder starts
        // afresh. It counts as a receiver restart only if a frame had begun.
        if (decoder_.inFrame()) {
            stats_.bscError(bscerr::kReceiverRestarts);
        }
        decoder_.reset();
    }
    if (open() && lastCts_ && !cts) {
        bool transmitting = port_.idleAt() > nowUs;
        stats_.commsError(transmitting ? commserr::kCtsDroppedWhileTransmitting
                                       : commserr::kCtsDroppedUnexpectedly);
    }
    // Worked out before lastDcd_ is overwritten, but acted on last, when both new levels are
    // stored.
    bool dcdChanged = dcd != lastDcd_;
    lastDcd_ = dcd;
    lastCts_ = cts;
    if (open() && dcdChanged && settings_.dialUp && !passive_) {
        // The circuit came or went: it has to be assured again.
        enterCircuitAssurance(nowUs);
    }
}

// ---- the transmitter ----

void LinkEngine::queue(std::vector<uint8_t> bytes, std::vector<FrameType> types,
                       std::optional<uint32_t> replyWaitUs, uint64_t nowUs) {
    Outgoing out{std::move(bytes), std::move(types), replyWaitUs, nowUs, std::nullopt};
    if (settings_.switchedCtsRts) {
        // CTS has to be sampled before RTS is raised; afterwards it could be the answer to this
        // very request.
        if (modem_.cts(nowUs)) {
            stats_.commsError(commserr::kCtsHighBeforeTransmit);
        }
        modem_.raiseForTransmit(nowUs);
        // Cancels the drop planned after the previous frame, which would otherwise take RTS away
        // from this one.
        rtsDropAtUs_.reset();
    }
    if (!modem_.cts(nowUs)) {
        uint64_t rise = modem_.ctsRisesAt(nowUs).value_or(nowUs);
        // The later of the two times, so a rise already on its way is not given up: at time 0 with
        // waitCtsUs 200000 and a rise due at 250000, the frame waits until 250000.
        out.ctsGiveUpAtUs = std::max(rise, nowUs + settings_.waitCtsUs);
    }
    outgoing_.push_back(std::move(out));
    runTransmitter(nowUs);
}

void LinkEngine::runTransmitter(uint64_t nowUs) {
    // Frames leave strictly in the order queued; one that waits for CTS holds back those behind
    // it.
    while (!outgoing_.empty() && outgoing_.front().notBeforeUs <= nowUs) {
        Outgoing &out = outgoing_.front();
        uint64_t leftAt = nowUs;
        if (modem_.cts(nowUs)) {
            leftAt = port_.transmit(nowUs, out.bytes, settings_.bitsPerSecond);
            for (FrameType type : out.types) {
                stats_.sent(type);
            }
            for (protocol::CamFrameType type : out.camTypes) {
                Statistics::bump(stats_.operational.sent(type));
            }
            // When the host itself holds RTS up, no drop is planned.
            if (settings_.switchedCtsRts && !modem_.hostRts()) {
                rtsDropAtUs_ = leftAt;
            }
        } else if (out.ctsGiveUpAtUs && nowUs < *out.ctsGiveUpAtUs) {
            return;  // CTS may still come
        } else {
            // The modem never cleared us to send: the frame is lost, and the protocol's own
            // time-outs take over as for a frame lost on the line.
            stats_.commsError(commserr::kCtsWaitTimeouts);
        }
        // The wait for a reply runs from leftAt, not from the time of queuing: with leftAt 1200000
        // and a wait of 500000 the deadline is 1700000. A frame lost for want of CTS gets its
        // deadline too, and that is what starts the retry.
        if (out.replyWaitUs) {
            deadlineUs_ = leftAt + *out.replyWaitUs;
        }
        outgoing_.pop_front();
    }
}

void LinkEngine::sendControl(FrameKind kind, std::optional<uint32_t> replyWaitUs, uint64_t nowUs) {
    queue(encoder_.control(kind), {controlFrameType(kind)}, replyWaitUs, nowUs);
}

void LinkEngine::respond(FrameKind kind, uint64_t nowUs) {
    lastResponse_ = kind;
    // The receive-data time limits the wait for the next block; when it runs out in Receiving,
    // onTimeout frees the line.
    sendControl(kind, settings_.rxDataUs, nowUs);
}

// Sends the first complete group of txQueue_ as one frame, without removing it. There must be such
// a group, or groupSize_ - 1 would wrap around; the callers here check completeGroup() first. In a
// group of three blocks ending in ETX, the types counted are ITB, ITB and ETX.
void LinkEngine::sendGroup(uint64_t nowUs, bool conversational) {
    groupSize_ = txQueue_.completeGroup();
    std::vector<bsc::TextBlock> blocks;
    std::vector<FrameType> types;
    for (std::size_t i = 0; i < groupSize_; ++i) {
        const QueuedText &q = txQueue_.at(i);
        blocks.push_back(bsc::TextBlock{q.text, q.transparent()});
        types.push_back(textFrameType(i + 1 < groupSize_ ? TextEnd::Itb : q.end()));
    }
    TextEnd end = txQueue_.at(groupSize_ - 1).end();
    std::optional<std::vector<uint8_t>> bytes = encoder_.text(blocks, end);
    if (conversational && end == TextEnd::Etx) {
        stats_.op(protocol::opstat::kEtxSentAsConversationalReply);
    }
    state_ = LinkState::Sending;
    awaiting_ = Awaiting::TextReply;
    queue(bytes.value_or(std::vector<uint8_t>{}), std::move(types), settings_.responseUs, nowUs);
}

void LinkEngine::maybeBid(uint64_t nowUs) {
    // Calls from any state are allowed: outside Idle, or with the message block still incomplete,
    // nothing happens.
    if (state_ == LinkState::Idle && txQueue_.completeGroup() > 0) {
        bid(nowUs);
    }
}

void LinkEngine::bid(uint64_t nowUs) {
    state_ = LinkState::Bidding;
    collided_ = false;
    sendControl(FrameKind::Enq, settings_.responseUs, nowUs);
}

void LinkEngine::groupAcknowledged(uint64_t nowUs) {
    (void)nowUs;
    TextEnd end = TextEnd::Etx;
    // One acknowledgement covers the whole group. The end character of the last block popped
    // decides whether the message goes on: ETB leaves it open, ETX closes it.
    for (std::size_t i = 0; i < groupSize_ && !txQueue_.empty(); ++i) {
        end = txQueue_.pop().end();
    }
    groupSize_ = 0;
    messageOpen_ = end == TextEnd::Etb;
    // Acknowledgements alternate, so a repeated or missed one can be told apart: the first group
    // expects ACK1, the second ACK0, the third ACK1 again.
    expectAck1_ = !expectAck1_;
    retries_ = 0;
    ttdSent_ = 0;
    events_.raise(notify::kTransmitDone);
}

void LinkEngine::continueAfterAck(uint64_t nowUs) {
    if (txQueue_.completeGroup() > 0) {
        sendGroup(nowUs, false);
    } else if (messageOpen_) {
        // The message goes on, but its next block is not here yet: hold the line with TTD.
        ttdSent_ = 0;
        state_ = LinkState::Sending;
        awaiting_ = Awaiting::TtdReply;
        ++ttdSent_;
        sendControl(FrameKind::Ttd, settings_.responseUs, nowUs);
    } else {
        endTransmission(nowUs);
    }
}

void LinkEngine::endTransmission(uint64_t nowUs) {
    sendControl(FrameKind::Eot, std::nullopt, nowUs);
    awaiting_ = Awaiting::Nothing;
    delayed_ = Delayed::Nothing;
    messageOpen_ = false;
    // The alternation starts over with each transmission.
    expectAck1_ = true;
    deadlineUs_.reset();
    // Text already waiting does not go out at once: a new bid follows after eotEnqDelayUs.
    if (txQueue_.completeGroup() > 0) {
        delay(LinkState::BidDelay, nowUs + settings_.eotEnqDelayUs);
    } else {
        state_ = LinkState::Idle;
    }
}

void LinkEngine::retryOrDiscard(uint64_t nowUs, Delayed then, uint32_t delayUs) {
    ++retries_;
    // With maxRetransmissions 2, the first two failures lead to another try and the third discards
    // the group.
    if (retries_ > settings_.maxRetransmissions) {
        discardGroup(nowUs);
        return;
    }
    delayed_ = then;
    delay(LinkState::SendDelay, nowUs + delayUs);
}

void LinkEngine::discardGroup(uint64_t nowUs) {
    // groupSize_ is 0 when the bid was never answered and nothing was sent; then the group at the
    // head of the queue is the one given up. The count may also be 0, as when a TTD goes
    // unanswered with no further block queued.
    std::size_t count = groupSize_ != 0 ? groupSize_ : txQueue_.completeGroup();
    for (std::size_t i = 0; i < count && !txQueue_.empty(); ++i) {
        txQueue_.pop();
        stats_.bscError(bscerr::kTransmitRetriesExceeded);
        // Stops at 255 instead of wrapping to 0.
        if (txDiscards_ != 0xFF) {
            ++txDiscards_;
        }
    }
    groupSize_ = 0;
    retries_ = 0;
    events_.raise(notify::kTransmitDiscard);
    // Has to be read before delay() below changes the state. While bidding, the line was not yet
    // won, so there is no transmission for an EOT to end.
    bool heldLine = state_ != LinkState::Bidding && state_ != LinkState::BidDelay;
    if (heldLine) {
        sendControl(FrameKind::Eot, std::nullopt, nowUs);
    }
    awaiting_ = Awaiting::Nothing;
    delayed_ = Delayed::Nothing;
    messageOpen_ = false;
    expectAck1_ = true;
    delay(LinkState::BidDelay, nowUs + settings_.slowRestartUs);
}

void LinkEngine::delay(LinkState state, uint64_t untilUs) {
    state_ = state;
    deadlineUs_ = untilUs;
}

// The random back-off after colliding bids: whole milliseconds, from 1 to restart_timer (at
// least 2 ms).
uint32_t LinkEngine::backOffUs() {
    // A restart timer of 50000 gives 1 to 50 ms, both ends included; a timer of 0 still leaves a
    // choice between 1 and 2 ms.
    uint32_t rangeMs = std::max<uint32_t>(settings_.restartUs / 1000, 2);
    return std::uniform_int_distribution<uint32_t>(1, rangeMs)(random_) * 1000;
}

void LinkEngine::onTimeout(uint64_t nowUs) {
    switch (state_) {
        case LinkState::Closed:
        case LinkState::Idle:
        case LinkState::WaitCts:
            return;
        case LinkState::CircuitAssurance:
            onCamTimeout(nowUs);
            return;
        case LinkState::BidDelay:
            // Idle has to be set first, since maybeBid does nothing in another state.
            state_ = LinkState::Idle;
            maybeBid(nowUs);
            return;
        case LinkState::Bidding:
            if (collided_) {
                // Both stations bid and neither yielded: try again after a random pause, so
                // that one of the two comes first.
                delay(LinkState::BidDelay, nowUs + backOffUs());
                return;
            }
            // bid() does not reset retries_, so the count runs on from one bid to the next: with a
            // limit of 10 and a start from 0, the eleventh unanswered ENQ discards the group.
            ++retries_;
            if (retries_ > settings_.maxRetransmissions) {
                discardGroup(nowUs);
            } else {
                delay(LinkState::BidDelay, nowUs + settings_.restartUs);
            }
            return;
        case LinkState::Sending:
            if (awaiting_ == Awaiting::TextReply || awaiting_ == Awaiting::ReplyAfterEnq) {
                stats_.bscError(bscerr::kTextResponseTimeouts);
            }
            ++retries_;
            if (retries_ > settings_.maxRetransmissions) {
                discardGroup(nowUs);
                return;
            }
            if (awaiting_ == Awaiting::TtdReply) {
                sendControl(FrameKind::Ttd, settings_.responseUs, nowUs);
                return;
            }
            // The text itself is not repeated yet. ENQ has the receiver repeat its last answer,
            // which shows whether the block arrived.
            if (awaiting_ == Awaiting::TextReply) {
                awaiting_ = Awaiting::ReplyAfterEnq;
            }
            // Ask again for the answer that did not come.
            sendControl(FrameKind::Enq, settings_.responseUs, nowUs);
            return;
        case LinkState::SendDelay: {
            Delayed what = delayed_;
            // Cleared so that the reason for this pause does not outlast it.
            delayed_ = Delayed::Nothing;
            state_ = LinkState::Sending;
            if (what == Delayed::Retransmit || what == Delayed::ContinueMessage) {
                // The queue is checked again because flushWaitingText may have removed the block
                // that ContinueMessage was waiting to send; EOT then ends the transmission.
                if (txQueue_.completeGroup() > 0) {
                    sendGroup(nowUs, false);
                } else {
                    endTransmission(nowUs);
                }
            } else if (what == Delayed::Ttd) {
                // continueAfterAck has already sent the first TTD and set ttdSent_ to 1. With
                // ttdRetries 3, two more go out from here, and the next pause ends in EOT. A TTD
                // repeated because no reply came is counted in retries_ instead.
                if (ttdSent_ >= settings_.ttdRetries) {
                    endTransmission(nowUs);  // the message is ended unfinished
                } else {
                    ++ttdSent_;
                    awaiting_ = Awaiting::TtdReply;
                    sendControl(FrameKind::Ttd, settings_.responseUs, nowUs);
                }
            } else if (what == Delayed::EnqAfterWack) {
                awaiting_ = Awaiting::ReadyAfterWack;
                sendControl(FrameKind::Enq, settings_.responseUs, nowUs);
            } else {
                endTransmission(nowUs);
            }
            return;
        }
        case LinkState::Receiving:
            // The sending station fell silent: the line is free again.
            if (decoder_.inFrame()) {
                stats_.bscError(bscerr::kParserEndOfBuffer);
            }
            stopReceiving(nowUs);
            return;
    }
}

}  // namespace kova::sim::bscv2
