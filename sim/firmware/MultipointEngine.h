#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "common/protocol/LinkStatus.h"
#include "sim/bsc/FrameDecoder.h"
#include "sim/bsc/FrameEncoder.h"
#include "sim/firmware/FirmwareSettings.h"
#include "sim/firmware/Modem.h"
#include "sim/firmware/MultipointSettings.h"
#include "sim/firmware/Notify.h"
#include "sim/firmware/StationTable.h"
#include "sim/firmware/Statistics.h"
#include "sim/firmware/TextQueue.h"
#include "sim/line/Line.h"

// The multipoint BSC link: one control station and tributaries on one line. The card whose
// record says primary (secondary_station 0) is the control station; every other card is a
// tributary. Each station of the card's table is one device: its poll and select addresses
// name its control unit, its device address the device.
//
// Control station (MultipointControl.cpp): it goes round its table in number order. A
// station with text waiting is selected (EOT, select address twice, device address twice,
// ENQ); any other is polled (EOT, poll address twice, device address twice, ENQ), or, in
// general-poll mode, each control unit once with the general-poll characters in place of the
// device address. Text a tributary sends in answer is acknowledged ACK1, ACK0, ... and kept
// for the station its heading names; EOT from the tributary ends the poll.
//
// Tributary (MultipointTributary.cpp): it answers a poll of one of its stations with that
// station's text, or EOT when there is none, and a selection with ACK0 (WACK when the
// station's receive queue is full), then acknowledges the text as a point-to-point receiver
// does. A station that refused a selection sends a status message when it is polled with
// room again (MultipointStatus.h). Its text carries a heading of two characters, the poll address
// and the device address of the station that sends it, so that the control station knows the sender
// even after a general poll.
//
// The timers and retry rules are written in sim/firmware/README.md ("Multipoint"). Every time
// here is machine time in microseconds.
namespace kova::sim::bscv2 {

// The engine's states. LINK_STATUS reports them with the point-to-point codes: Closed 0,
// Idle and Elsewhere 1, Addressing and Sending 3, Receiving 4, Pausing 6.
enum class MultipointState : uint8_t {
    Closed,      // the link is closed
    Idle,        // open; control station: nothing under way; tributary: waiting to be named
    Addressing,  // control station: our poll or selection waits for its answer
    Sending,     // our text waits for its acknowledgement
    Receiving,   // text comes to us
    Pausing,     // control station: the pause between two rounds of polling
    Elsewhere,   // tributary: the line belongs to another station until the next poll
};

class MultipointEngine {
  public:
    static constexpr std::size_t kQueueCapacity = 16;
    // The read station that takes the oldest text of any station; the reply names the sender.
    static constexpr uint8_t kAnyStation = 0xFF;

    MultipointEngine(const FirmwareSettings &settings, line::LinePort &port, Modem &modem,
                     Statistics &stats, NotifyEvents &events, StationTable &stations);

    bool open() const { return state_ != MultipointState::Closed; }
    bool controlStation() const { return !settings_.secondary; }
    void openLink(uint64_t nowUs);
    void closeLink(uint64_t nowUs);

    // Text for the host. A station's queues exist while it is in the table.
    bool fitsFrame(const QueuedText &text) const;
    bool sendable(const QueuedText &text) const;
    bool stationActive(uint8_t number, uint64_t nowUs) const;
    TextQueue &transmitQueue(uint8_t number);
    TextQueue &receiveQueue(uint8_t number);
    uint8_t transmitDiscards(uint8_t number) const;
    // The station whose text has waited longest: the first in table order with text.
    std::optional<uint8_t> stationWithText();
    void textQueued(uint64_t nowUs);
    // The table or the text changed: queues of stations that went are dropped, and a control
    // station with nothing under way (or pausing between rounds) starts a round at once.
    void stationsChanged(uint64_t nowUs);
    // Drops text: received (every station's), and written text still waiting (the group
    // under way stays). Returns the numbers dropped.
    std::size_t flushReceived();
    std::size_t flushWaitingText();

    void tick(uint64_t nowUs);
    std::optional<uint64_t> nextWakeup() const;

    protocol::LinkStatus status() const;
    MultipointState state() const { return state_; }
    uint8_t pollMode = 0;  // SET_GEN_SPEC_POLL: 1 general poll, 0 specific poll

  private:
    struct StationLink {
        TextQueue tx{kQueueCapacity};
        TextQueue rx{kQueueCapacity};
        bool active = false;
        uint64_t lastAddressedUs = 0;  // tributary: when the control station last named it
        unsigned skipRounds = 0;       // control station: rounds still left out while inactive
        unsigned selectRefusals = 0;   // control station: selections answered but refused
        bool statusPending = false;    // tributary: a selection was refused; owes a status
        uint8_t txDiscards = 0;
    };
    enum class Addressing : uint8_t { Poll, GeneralPoll, Select };

    StationLink &link(uint8_t number);
    const Station *station(uint8_t number) const;
    const Station *findByAddress(uint8_t controlUnit, uint8_t device, bool poll) const;
    bool ownsAddress(uint8_t controlUnit, bool poll) const;

    // Time and the line (MultipointEngine.cpp).
    std::optional<uint64_t> nextEvent() const;
    void step(uint64_t nowUs);
    void frameArriving(const line::LinePort::Arriving &incoming);
    std::optional<uint32_t> frameWaitUs() const;
    void receive(const std::vector<uint8_t> &burst, uint64_t nowUs);
    void countReceived(const bsc::Frame &frame);
    void transmit(std::vector<uint8_t> bytes, std::vector<protocol::FrameType> types,
                  std::optional<uint32_t> replyWaitUs, uint64_t nowUs);
    void sendControl(bsc::FrameKind kind, std::optional<uint32_t> replyWaitUs, uint64_t nowUs);
    void respond(bsc::FrameKind kind, uint64_t nowUs);
    // Sends the next whole group of the station's transmit queue; with a heading on a
    // tributary. False when the queue holds no whole group.
    bool sendGroup(uint8_t number, uint64_t nowUs);
    void groupAcknowledged(uint64_t nowUs);
    void discardGroup(uint8_t number, std::size_t counter);
    // Takes a received text block for a station and answers it: ACK when it is kept, NAK when
    // it is damaged, refused (no station) or finds no room.
    void takeText(const bsc::Frame &frame, std::optional<uint8_t> number, uint64_t nowUs);

    // Control station (MultipointControl.cpp).
    void startRound(uint64_t nowUs);
    void nextStation(uint64_t nowUs);
    void address(Addressing kind, uint8_t number, uint64_t nowUs);
    void readdress(uint64_t nowUs);
    void controlFrame(const bsc::Frame &frame, uint64_t nowUs);
    void controlTimeout(uint64_t nowUs);
    void answerToAddressing(const bsc::Frame &frame, uint64_t nowUs);
    void selectRefused(uint64_t nowUs);
    void selectTimedOut(uint64_t nowUs);
    void pollTimedOut(uint64_t nowUs);
    void retransmitOrGiveUp(uint64_t nowUs);
    // Retries are spent: the transmission is given up (counted when it was text) and EOT ends
    // our turn.
    void giveUp(uint64_t nowUs);
    void textFromTributary(const bsc::Frame &frame, uint64_t nowUs);
    void statusFromTributary(const bsc::Frame &frame, uint64_t nowUs);
    void answerToText(const bsc::Frame &frame, uint64_t nowUs);
    void setActive(bool active, uint64_t nowUs);

    // Tributary (MultipointTributary.cpp).
    void tributaryFrame(const bsc::Frame &frame, uint64_t nowUs);
    void tributaryTimeout(uint64_t nowUs);
    void addressed(const bsc::Frame &frame, uint64_t nowUs);
    void answerPoll(uint64_t nowUs);
    // The status message of a station that is ready again after refusing a selection.
    void sendStatus(uint8_t number, uint64_t nowUs);
    void tributaryAnswerToText(const bsc::Frame &frame, uint64_t nowUs);
    void addressedStation(const Station &s, uint64_t nowUs);
    void endOurTurn(uint64_t nowUs);

    const FirmwareSettings &settings_;
    MultipointSettings mp_;
    line::LinePort &port_;
    Modem &modem_;
    Statistics &stats_;
    NotifyEvents &events_;
    StationTable &stations_;
    bsc::FrameEncoder encoder_;
    bsc::FrameDecoder decoder_;
    std::map<uint8_t, StationLink> links_;

    MultipointState state_ = MultipointState::Closed;
    bool lastDcd_ = false;
    bool lastCts_ = false;
    std::optional<uint64_t> deadlineUs_;

    // The exchange under way.
    Addressing addressing_ = Addressing::Poll;
    uint8_t current_ = 0;                // the station polled, selected or sending
    uint8_t controlUnit_ = 0;            // the poll or select address in use
    std::vector<uint8_t> servedInPoll_;  // tributary: stations a general poll has served
    std::size_t groupSize_ = 0;          // blocks of our transmission waiting for their answer
    bool sendingStatus_ = false;         // tributary: the transmission waiting is a status message
    bool expectAck1_ = true;
    bool nextAck1_ = true;
    bsc::FrameKind lastResponse_ = bsc::FrameKind::Ack0;
    unsigned retries_ = 0;
    unsigned textRetries_ = 0;
    unsigned etxCount_ = 0;
    std::optional<uint8_t> receivingFrom_;  // control station: the sender its heading named
    std::vector<QueuedText> itbBlocks_;
    bool itbDropped_ = false;

    // Control station: the round of polling.
    std::vector<uint8_t> round_;
    std::size_t roundPos_ = 0;
    std::vector<uint8_t> generalPolled_;
    bool roundSent_ = false;   // the round addressed some station
    bool roundMoved_ = false;  // text moved in the round
};

}  // namespace kova::sim::bscv2
