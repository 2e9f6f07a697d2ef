#include "sim/firmware/LinkEngine.h"

#include <algorithm>

namespace kova::sim::bscv2 {

using bsc::FrameKind;
using protocol::FrameType;
using protocol::TextEnd;
namespace bscerr = protocol::bscerr;
namespace commserr = protocol::commserr;

namespace {

FrameType endType(TextEnd end) {
    switch (end) {
        case TextEnd::Etb:
            return FrameType::Etb;
        case TextEnd::Itb:
            return FrameType::Itb;
        case TextEnd::Etx:
            break;
    }
    return FrameType::Etx;
}

FrameType controlType(FrameKind kind) {
    switch (kind) {
        case FrameKind::Enq:
            return FrameType::Enq;
        case FrameKind::Eot:
            return FrameType::Eot;
        case FrameKind::Nak:
            return FrameType::Nak;
        case FrameKind::Ack0:
            return FrameType::Ack0;
        case FrameKind::Ack1:
            return FrameType::Ack1;
        case FrameKind::Wack:
            return FrameType::Wack;
        case FrameKind::Rvi:
            return FrameType::Rvi;
        default:
            break;
    }
    return FrameType::Ttd;
}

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
    lastDcd_ = modem_.dcd();
    if (settings.passiveReceive) {
        passive_ = std::make_unique<PassiveReceiver>(settings_, stats_, events_, rxQueue_);
    }
}

void LinkEngine::openLink(uint64_t nowMs) {
    state_ = LinkState::Idle;
    decoder_.reset();
    nextAck1_ = true;
    expectAck1_ = true;
    retries_ = 0;
    lastDcd_ = modem_.dcd();
    lastCts_ = modem_.cts(nowMs);
    events_.raise(notify::kLinkChanged);
    if (passive_) {
        passive_->reset();  // listening from now on; the tap never bids
        return;
    }
    if (settings_.dialUp) {
        enterCircuitAssurance(nowMs);
        return;
    }
    maybeBid(nowMs);
}

void LinkEngine::closeLink(uint64_t nowMs) {
    LinkState was = state_;
    if (settings_.dialUp && !passive_ && !inCam_) {
        // Closing a switched link ends the circuit.
        sendCam(FrameKind::Disc, protocol::CamFrameType::Disc, false, std::nullopt, nowMs);
    } else if (was == LinkState::Bidding || was == LinkState::Sending ||
               was == LinkState::SendDelay || was == LinkState::Receiving) {
        // Whoever holds the line is told that this station is gone.
        sendControl(FrameKind::Eot, std::nullopt, nowMs);
    }
    state_ = LinkState::Closed;
    inCam_ = false;
    camAwaiting_ = false;
    deadline_.reset();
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
    if (text.transparent()) {
        size += static_cast<std::size_t>(std::count(text.text.begin(), text.text.end(),
                                                    bsc::controlCharacters(settings_.codeSet).dle));
    }
    return size <= settings_.maxDataFrameSize;
}

bool LinkEngine::sendable(const QueuedText &text) const {
    return text.transparent() || bsc::canSendAsNormalText(settings_.codeSet, text.text);
}

void LinkEngine::textQueued(uint64_t nowMs) {
    if (state_ == LinkState::SendDelay && delayed_ == Delayed::Ttd && txQueue_.completeGroup()) {
        // The message's next block has come: it goes at the end of the TTD pause.
        delayed_ = Delayed::ContinueMessage;
    }
    maybeBid(nowMs);
}

std::size_t LinkEngine::flushWaitingText() {
    bool underWay = state_ == LinkState::Sending || state_ == LinkState::SendDelay;
    return txQueue_.truncate(underWay ? groupSize_ : 0);
}

protocol::LinkStatus LinkEngine::status(uint64_t nowMs) const {
    protocol::LinkStatus s;
    bool waitingForCts = !outgoing_.empty() && outgoing_.front().ctsGiveUpAt && !modem_.cts(nowMs);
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
        consider(0);
    }
    consider(port_.nextStart());
    consider(port_.nextArrival());
    consider(deadline_);
    consider(rtsDropAt_);
    if (!outgoing_.empty()) {
        const Outgoing &out = outgoing_.front();
        uint64_t ready = out.notBefore;
        if (auto rise = modem_.ctsRisesAt(ready)) {
            ready = std::max(ready, *rise);
        }
        if (!modem_.cts(ready) && out.ctsGiveUpAt) {
            ready = std::max(ready, *out.ctsGiveUpAt);
        }
        consider(ready);
    }
    return next;
}

std::optional<uint64_t> LinkEngine::nextWakeup() const {
    return nextEvent();
}

void LinkEngine::tick(uint64_t nowMs) {
    for (unsigned i = 0; i < kMaxStepsPerTick; ++i) {
        std::optional<uint64_t> due = nextEvent();
        if (!due || *due > nowMs) {
            break;
        }
        step(*due == 0 ? nowMs : *due);  // 0: a signal change, looked at now
    }
    if (passive_ && settings_.streamingReceive && open()) {
        for (const line::LinePort::FromEnd &soFar : port_.charactersSoFar(nowMs)) {
            passive_->arriving(soFar);
        }
    }
}

void LinkEngine::step(uint64_t t) {
    if (port_.signalsChanged()) {
        checkSignals(t);
    }
    if (rtsDropAt_ && *rtsDropAt_ <= t) {
        rtsDropAt_.reset();
        modem_.dropAfterTransmit();
    }
    runTransmitter(t);
    if (passive_) {
        port_.takeStarted(t);  // the tap waits for nothing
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
    if (deadline_ && *deadline_ <= t) {
        deadline_.reset();
        onTimeout(t);
    }
}

void LinkEngine::checkSignals(uint64_t nowMs) {
    port_.clearSignalsChanged();
    bool dcd = modem_.dcd();
    bool cts = modem_.cts(nowMs);
    if (dcd != lastDcd_ || cts != lastCts_) {
        events_.raise(notify::kModemChanged);
    }
    if (open() && lastDcd_ && !dcd) {
        stats_.commsError(commserr::kDcdDroppedUnexpectedly);
        if (decoder_.inFrame()) {
            stats_.bscError(bscerr::kReceiverRestarts);
        }
        decoder_.reset();
    }
    if (open() && lastCts_ && !cts) {
        bool transmitting = port_.idleAt() > nowMs;
        stats_.commsError(transmitting ? commserr::kCtsDroppedWhileTransmitting
                                       : commserr::kCtsDroppedUnexpectedly);
    }
    bool dcdChanged = dcd != lastDcd_;
    lastDcd_ = dcd;
    lastCts_ = cts;
    if (open() && dcdChanged && settings_.dialUp && !passive_) {
        // The circuit came or went: it has to be assured again.
        enterCircuitAssurance(nowMs);
    }
}

// ---- the transmitter ----

void LinkEngine::queue(std::vector<uint8_t> bytes, std::vector<FrameType> types,
                       std::optional<uint32_t> replyWaitMs, uint64_t nowMs) {
    Outgoing out{std::move(bytes), std::move(types), replyWaitMs, nowMs, std::nullopt};
    if (settings_.switchedCtsRts) {
        if (modem_.cts(nowMs)) {
            stats_.commsError(commserr::kCtsHighBeforeTransmit);
        }
        modem_.raiseForTransmit(nowMs);
        rtsDropAt_.reset();
    }
    if (!modem_.cts(nowMs)) {
        uint64_t rise = modem_.ctsRisesAt(nowMs).value_or(nowMs);
        out.ctsGiveUpAt = std::max(rise, nowMs + settings_.waitCtsMs);
    }
    outgoing_.push_back(std::move(out));
    runTransmitter(nowMs);
}

void LinkEngine::runTransmitter(uint64_t nowMs) {
    while (!outgoing_.empty() && outgoing_.front().notBefore <= nowMs) {
        Outgoing &out = outgoing_.front();
        uint64_t leftAt = nowMs;
        if (modem_.cts(nowMs)) {
            leftAt = port_.transmit(nowMs, out.bytes, settings_.bitsPerSecond);
            for (FrameType type : out.types) {
                stats_.sent(type);
            }
            for (protocol::CamFrameType type : out.camTypes) {
                Statistics::bump(stats_.operational.sent(type));
            }
            if (settings_.switchedCtsRts && !modem_.hostRts()) {
                rtsDropAt_ = leftAt;
            }
        } else if (out.ctsGiveUpAt && nowMs < *out.ctsGiveUpAt) {
            return;  // CTS may still come
        } else {
            // The modem never cleared us to send: the frame is lost, and the protocol's own
            // time-outs take over as for a frame lost on the line.
            stats_.commsError(commserr::kCtsWaitTimeouts);
        }
        if (out.replyWaitMs) {
            deadline_ = leftAt + *out.replyWaitMs;
        }
        outgoing_.pop_front();
    }
}

void LinkEngine::sendControl(FrameKind kind, std::optional<uint32_t> replyWaitMs, uint64_t nowMs) {
    queue(encoder_.control(kind), {controlType(kind)}, replyWaitMs, nowMs);
}

void LinkEngine::respond(FrameKind kind, uint64_t nowMs) {
    lastResponse_ = kind;
    sendControl(kind, settings_.rxDataMs, nowMs);
}

void LinkEngine::sendGroup(uint64_t nowMs, bool conversational) {
    groupSize_ = txQueue_.completeGroup();
    std::vector<bsc::TextBlock> blocks;
    std::vector<FrameType> types;
    for (std::size_t i = 0; i < groupSize_; ++i) {
        const QueuedText &q = txQueue_.at(i);
        blocks.push_back(bsc::TextBlock{q.text, q.transparent()});
        types.push_back(endType(i + 1 < groupSize_ ? TextEnd::Itb : q.end()));
    }
    TextEnd end = txQueue_.at(groupSize_ - 1).end();
    std::optional<std::vector<uint8_t>> bytes = encoder_.text(blocks, end);
    if (conversational && end == TextEnd::Etx) {
        stats_.op(protocol::opstat::kEtxSentAsConversationalReply);
    }
    state_ = LinkState::Sending;
    awaiting_ = Awaiting::TextReply;
    queue(bytes.value_or(std::vector<uint8_t>{}), std::move(types), settings_.responseMs, nowMs);
}

void LinkEngine::maybeBid(uint64_t nowMs) {
    if (state_ == LinkState::Idle && txQueue_.completeGroup() > 0) {
        bid(nowMs);
    }
}

void LinkEngine::bid(uint64_t nowMs) {
    state_ = LinkState::Bidding;
    collided_ = false;
    sendControl(FrameKind::Enq, settings_.responseMs, nowMs);
}

void LinkEngine::groupAcknowledged(uint64_t nowMs) {
    (void)nowMs;
    TextEnd end = TextEnd::Etx;
    for (std::size_t i = 0; i < groupSize_ && !txQueue_.empty(); ++i) {
        end = txQueue_.pop().end();
    }
    groupSize_ = 0;
    messageOpen_ = end == TextEnd::Etb;
    expectAck1_ = !expectAck1_;
    retries_ = 0;
    ttdSent_ = 0;
    events_.raise(notify::kTransmitDone);
}

void LinkEngine::continueAfterAck(uint64_t nowMs) {
    if (txQueue_.completeGroup() > 0) {
        sendGroup(nowMs, false);
    } else if (messageOpen_) {
        // The message goes on, but its next block is not here yet: hold the line with TTD.
        ttdSent_ = 0;
        state_ = LinkState::Sending;
        awaiting_ = Awaiting::TtdReply;
        ++ttdSent_;
        sendControl(FrameKind::Ttd, settings_.responseMs, nowMs);
    } else {
        endTransmission(nowMs);
    }
}

void LinkEngine::endTransmission(uint64_t nowMs) {
    sendControl(FrameKind::Eot, std::nullopt, nowMs);
    awaiting_ = Awaiting::Nothing;
    delayed_ = Delayed::Nothing;
    messageOpen_ = false;
    expectAck1_ = true;
    deadline_.reset();
    if (txQueue_.completeGroup() > 0) {
        delay(LinkState::BidDelay, nowMs + settings_.eotEnqDelayMs);
    } else {
        state_ = LinkState::Idle;
    }
}

void LinkEngine::retryOrDiscard(uint64_t nowMs, Delayed then, uint32_t delayMs) {
    ++retries_;
    if (retries_ > settings_.maxRetransmissions) {
        discardGroup(nowMs);
        return;
    }
    delayed_ = then;
    delay(LinkState::SendDelay, nowMs + delayMs);
}

void LinkEngine::discardGroup(uint64_t nowMs) {
    std::size_t count = groupSize_ != 0 ? groupSize_ : txQueue_.completeGroup();
    for (std::size_t i = 0; i < count && !txQueue_.empty(); ++i) {
        txQueue_.pop();
        stats_.bscError(bscerr::kTransmitRetriesExceeded);
        if (txDiscards_ != 0xFF) {
            ++txDiscards_;
        }
    }
    groupSize_ = 0;
    retries_ = 0;
    events_.raise(notify::kTransmitDiscard);
    bool heldLine = state_ != LinkState::Bidding && state_ != LinkState::BidDelay;
    if (heldLine) {
        sendControl(FrameKind::Eot, std::nullopt, nowMs);
    }
    awaiting_ = Awaiting::Nothing;
    delayed_ = Delayed::Nothing;
    messageOpen_ = false;
    expectAck1_ = true;
    delay(LinkState::BidDelay, nowMs + settings_.slowRestartMs);
}

void LinkEngine::delay(LinkState state, uint64_t untilMs) {
    state_ = state;
    deadline_ = untilMs;
}

uint32_t LinkEngine::backOffMs() {
    uint32_t range = std::max<uint32_t>(settings_.restartMs, 2);
    return std::uniform_int_distribution<uint32_t>(1, range)(random_);
}

void LinkEngine::onTimeout(uint64_t nowMs) {
    switch (state_) {
        case LinkState::Closed:
        case LinkState::Idle:
        case LinkState::WaitCts:
            return;
        case LinkState::CircuitAssurance:
            onCamTimeout(nowMs);
            return;
        case LinkState::BidDelay:
            state_ = LinkState::Idle;
            maybeBid(nowMs);
            return;
        case LinkState::Bidding:
            if (collided_) {
                // Both stations bid and neither yielded: try again after a random pause, so
                // that one of the two comes first.
                delay(LinkState::BidDelay, nowMs + backOffMs());
                return;
            }
            ++retries_;
            if (retries_ > settings_.maxRetransmissions) {
                discardGroup(nowMs);
            } else {
                delay(LinkState::BidDelay, nowMs + settings_.restartMs);
            }
            return;
        case LinkState::Sending:
            if (awaiting_ == Awaiting::TextReply || awaiting_ == Awaiting::ReplyAfterEnq) {
                stats_.bscError(bscerr::kTextResponseTimeouts);
            }
            ++retries_;
            if (retries_ > settings_.maxRetransmissions) {
                discardGroup(nowMs);
                return;
            }
            if (awaiting_ == Awaiting::TtdReply) {
                sendControl(FrameKind::Ttd, settings_.responseMs, nowMs);
                return;
            }
            if (awaiting_ == Awaiting::TextReply) {
                awaiting_ = Awaiting::ReplyAfterEnq;
            }
            // Ask again for the answer that did not come.
            sendControl(FrameKind::Enq, settings_.responseMs, nowMs);
            return;
        case LinkState::SendDelay: {
            Delayed what = delayed_;
            delayed_ = Delayed::Nothing;
            state_ = LinkState::Sending;
            if (what == Delayed::Retransmit || what == Delayed::ContinueMessage) {
                if (txQueue_.completeGroup() > 0) {
                    sendGroup(nowMs, false);
                } else {
                    endTransmission(nowMs);
                }
            } else if (what == Delayed::Ttd) {
                if (ttdSent_ >= settings_.ttdRetries) {
                    endTransmission(nowMs);  // the message is ended unfinished
                } else {
                    ++ttdSent_;
                    awaiting_ = Awaiting::TtdReply;
                    sendControl(FrameKind::Ttd, settings_.responseMs, nowMs);
                }
            } else if (what == Delayed::EnqAfterWack) {
                awaiting_ = Awaiting::ReadyAfterWack;
                sendControl(FrameKind::Enq, settings_.responseMs, nowMs);
            } else {
                endTransmission(nowMs);
            }
            return;
        }
        case LinkState::Receiving:
            // The sending station fell silent: the line is free again.
            if (decoder_.inFrame()) {
                stats_.bscError(bscerr::kParserEndOfBuffer);
            }
            stopReceiving(nowMs);
            return;
    }
}

}  // namespace kova::sim::bscv2
