#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "common/protocol/LinkStatus.h"
#include "common/protocol/OperationalStats.h"
#include "sim/bsc/FrameDecoder.h"
#include "sim/bsc/FrameEncoder.h"
#include "sim/firmware/FirmwareSettings.h"
#include "sim/firmware/Modem.h"
#include "sim/firmware/Notify.h"
#include "sim/firmware/PassiveReceiver.h"
#include "sim/firmware/Statistics.h"
#include "sim/firmware/TextQueue.h"
#include "sim/line/Line.h"

// The point-to-point BSC link: contention for the line with a bid (ENQ answered by ACK0),
// text blocks acknowledged by alternating ACK1 and ACK0 (reset by EOT), NAK and
// retransmission up to max_retransmissions, WACK, RVI, TTD, the response time-out with ENQ
// for a lost reply, conversational replies, and bids that collide.
//
// What each timer of the record does here:
//   response_timer           the wait for the other station's answer after our transmission
//   rx_data_timer            the wait of a receiving station for the next frame
//   NAK_retrans_delay_timer  the pause after a NAK before the block is sent again
//   restart_timer            the pause after a bid that was refused (NAK, WACK) or timed out,
//                            the pause after WACK before asking again with ENQ, and the range
//                            of the random back-off after colliding bids
//   pp_slow_restart_timer    the pause after text was given up before the next bid
//   pp_delay_between_EOT_ENQ the pause after our own EOT before we bid again, which gives the
//                            other station the first chance at the line
//   TTD_timer, TTD_retries   the pause between TTDs while a message waits for its next block,
//                            and how many TTDs are sent before the message is ended with EOT
//   wait_CTS_timer           CTS delay of a switched modem; the longest wait for CTS otherwise
//
// A frame counts as arriving from its first character: while one arrives, the wait for the
// other station (response_timer or rx_data_timer) stops, and it runs again in full from the
// frame's last character. So a frame that is longer on the line than the timer is never timed
// out, and one that never comes whole (its end damaged, or the line cut under it) still ends
// the wait.
//
// Every time here is machine time in microseconds; readSettings converts the record's timers
// once.
//
// Internal state codes (byte 0 of LinkStatus): see LinkState.
namespace kova::sim::bscv2 {

enum class LinkState : uint8_t {
    Closed = 0,            // the link is closed; the receiver is halted
    Idle = 1,              // open, the line is free
    Bidding = 2,           // our ENQ is out, waiting for ACK0
    Sending = 3,           // we hold the line: waiting for the answer to text, ENQ or TTD
    Receiving = 4,         // the other station holds the line; we answer its frames
    SendDelay = 5,         // we hold the line and pause (after NAK, WACK or TTD) before sending
    BidDelay = 6,          // open, the line is free, and we wait before our next bid
    WaitCts = 7,           // a transmission waits for CTS (reported only; the protocol state stays)
    CircuitAssurance = 8,  // switched line: no circuit until the identification exchange
};

class LinkEngine {
  public:
    static constexpr std::size_t kQueueCapacity = 16;

    LinkEngine(const FirmwareSettings &settings, line::LinePort &port, Modem &modem,
               Statistics &stats, NotifyEvents &events, uint64_t seed);

    bool open() const { return state_ != LinkState::Closed; }
    void openLink(uint64_t nowUs);
    void closeLink(uint64_t nowUs);

    // Whether a text can be queued, and its block once formatted for the line is within
    // max_data_frame_size. Normal text that holds a control character cannot be sent.
    bool fitsFrame(const QueuedText &text) const;
    bool sendable(const QueuedText &text) const;
    TextQueue &transmitQueue() { return txQueue_; }
    TextQueue &receiveQueue() { return rxQueue_; }
    void textQueued(uint64_t nowUs);
    // Drops the written text that is still waiting; the transmission under way keeps its
    // blocks. Returns the number dropped.
    std::size_t flushWaitingText();

    void tick(uint64_t nowUs);
    std::optional<uint64_t> nextWakeup() const;

    protocol::LinkStatus status(uint64_t nowUs) const;
    LinkState state() const { return state_; }
    uint8_t transmitDiscards() const { return txDiscards_; }
    uint8_t pollMode = 0;  // SET_GEN_SPEC_POLL, reported in LinkStatus

    // Switched lines (LinkCircuit.cpp). While in circuit assurance mode no text moves.
    bool inCircuitAssurance() const { return open() && inCam_; }
    // This station's identification for the exchange (CAM_WRITE), and the other station's
    // as last received (empty while none has come).
    void setIdentification(std::vector<uint8_t> id) { localId_ = std::move(id); }
    const std::vector<uint8_t> &identification() const { return localId_; }
    const std::vector<uint8_t> &remoteIdentification() const { return remoteId_; }
    bool passive() const { return passive_ != nullptr; }

  private:
    enum class Awaiting : uint8_t { Nothing, TextReply, ReplyAfterEnq, ReadyAfterWack, TtdReply };
    enum class Delayed : uint8_t { Nothing, Retransmit, Ttd, EnqAfterWack, ContinueMessage };
    struct Outgoing {
        std::vector<uint8_t> bytes;
        std::vector<protocol::FrameType> types;
        std::optional<uint32_t> replyWaitUs;  // the deadline set when the frame has left
        uint64_t notBeforeUs = 0;
        std::optional<uint64_t> ctsGiveUpAtUs;
        std::vector<protocol::CamFrameType> camTypes = {};
    };

    // Events, handled at the machine time they fall due.
    std::optional<uint64_t> nextEvent() const;
    void step(uint64_t nowUs);
    void checkSignals(uint64_t nowUs);
    void runTransmitter(uint64_t nowUs);
    void frameArriving(const line::LinePort::Arriving &incoming);
    std::optional<uint32_t> frameWaitUs() const;
    void receive(std::vector<uint8_t> burst, uint64_t nowUs);
    void onTimeout(uint64_t nowUs);

    // Sending.
    void queue(std::vector<uint8_t> bytes, std::vector<protocol::FrameType> types,
               std::optional<uint32_t> replyWaitUs, uint64_t nowUs);
    void sendControl(bsc::FrameKind kind, std::optional<uint32_t> replyWaitUs, uint64_t nowUs);
    void respond(bsc::FrameKind kind, uint64_t nowUs);
    void sendGroup(uint64_t nowUs, bool conversational);
    void maybeBid(uint64_t nowUs);
    void bid(uint64_t nowUs);
    void groupAcknowledged(uint64_t nowUs);
    void continueAfterAck(uint64_t nowUs);
    void endTransmission(uint64_t nowUs);
    void retryOrDiscard(uint64_t nowUs, Delayed then, uint32_t delayUs);
    void discardGroup(uint64_t nowUs);
    void delay(LinkState state, uint64_t untilUs);
    uint32_t backOffUs();

    // Receiving (LinkReceive.cpp).
    void onFrame(const bsc::Frame &frame, uint64_t nowUs);
    void countReceived(const bsc::Frame &frame);
    void onFrameWhileFree(const bsc::Frame &frame, uint64_t nowUs);
    void onFrameWhileBidding(const bsc::Frame &frame, uint64_t nowUs);
    void onFrameWhileSending(const bsc::Frame &frame, uint64_t nowUs);
    void onFrameWhileReceiving(const bsc::Frame &frame, uint64_t nowUs);
    void answerBid(uint64_t nowUs);
    void takeText(const bsc::Frame &frame, uint64_t nowUs, bool conversationalReply);
    void stopReceiving(uint64_t nowUs);

    // Switched lines (LinkCircuit.cpp).
    // call: the primary starts the exchange at once when carrier is present.
    void enterCircuitAssurance(uint64_t nowUs, bool call = true);
    void sendIdEnq(uint64_t nowUs);
    void sendCam(bsc::FrameKind kind, protocol::CamFrameType type, bool identified,
                 std::optional<uint32_t> replyWaitUs, uint64_t nowUs);
    void onFrameInCam(const bsc::Frame &frame, uint64_t nowUs);
    void connected(uint64_t nowUs);
    void disconnected(uint64_t nowUs);
    void onCamTimeout(uint64_t nowUs);
    void countConnect(bool made);

    const FirmwareSettings &settings_;
    line::LinePort &port_;
    Modem &modem_;
    Statistics &stats_;
    NotifyEvents &events_;
    std::mt19937 random_;
    bsc::FrameEncoder encoder_;
    bsc::FrameDecoder decoder_;
    TextQueue txQueue_{kQueueCapacity};
    TextQueue rxQueue_{kQueueCapacity};

    LinkState state_ = LinkState::Closed;
    std::optional<uint64_t> deadlineUs_;
    std::deque<Outgoing> outgoing_;
    std::optional<uint64_t> rtsDropAtUs_;
    bool lastDcd_ = false;
    bool lastCts_ = false;

    // Sender.
    Awaiting awaiting_ = Awaiting::Nothing;
    Delayed delayed_ = Delayed::Nothing;
    std::size_t groupSize_ = 0;  // blocks of the transmission waiting for its answer
    bool expectAck1_ = true;
    unsigned retries_ = 0;
    unsigned ttdSent_ = 0;
    bool collided_ = false;
    bool messageOpen_ = false;  // the last block acknowledged ended with ETB
    uint8_t txDiscards_ = 0;

    // Receiver.
    bool nextAck1_ = true;
    bsc::FrameKind lastResponse_ = bsc::FrameKind::Ack0;
    std::vector<QueuedText> itbBlocks_;  // ITB blocks of the transmission under way
    bool itbDropped_ = false;
    bool wackOwed_ = false;  // we answered WACK and owe the acknowledgement

    // Switched line.
    bool inCam_ = false;
    bool camAwaiting_ = false;  // our ID ENQ is out
    bool camGaveUp_ = false;    // the exchange failed; wait for the circuit to come up again
    unsigned camTries_ = 0;
    std::vector<uint8_t> localId_;
    std::vector<uint8_t> remoteId_;

    // Passive receive: the tap in place of the protocol.
    std::unique_ptr<PassiveReceiver> passive_;
};

}  // namespace kova::sim::bscv2
