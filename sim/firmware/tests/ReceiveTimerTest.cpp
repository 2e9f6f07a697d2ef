// The link engine's waits for the other station, in virtual time: one card's engine on one end
// of a 9600 bit/s line, and the station at the other end played by hand, frame by frame.
#include <gtest/gtest.h>

#include "common/protocol/BscConfig.h"
#include "sim/bsc/FrameDecoder.h"
#include "sim/bsc/FrameEncoder.h"
#include "sim/firmware/LinkEngine.h"

using namespace kova;
using namespace kova::sim;
using namespace kova::sim::bscv2;
using bsc::FrameKind;

namespace {

constexpr uint32_t kBps = 9600;

LineConfig lineConfig() {
    LineConfig config;
    config.name = "l1";
    config.ends = {"card", "far"};
    config.clockBps = kBps;
    return config;
}

// The default record (response_timer 500 ms, rx_data_timer 1000 ms, external clocking) with
// room for the longest block the record allows.
protocol::BscConfig record() {
    protocol::BscConfig config = protocol::BscConfig::defaults();
    config.set(protocol::bscparam::kMaxDataFrameSize, 4000);
    return config;
}

struct EngineOnALine {
    EngineOnALine()
        : line(lineConfig()),
          card(*line.port("card")),
          far(*line.port("far")),
          settings(readSettings(record())),
          modem(card, settings.switchedCtsRts, settings.waitCtsUs),
          engine(settings, card, modem, stats, events, 1) {
        card.attach();
        far.attach();
        far.setDtr(true);
        modem.start(0);
        engine.openLink(0);
    }

    // The far station sends at nowUs; returns when its last character reaches the card.
    uint64_t send(uint64_t nowUs, const std::vector<uint8_t> &bytes) {
        return far.transmit(nowUs, bytes, kBps);
    }
    // Runs the engine to nowUs and gives the frames it sent that have reached the far end.
    std::vector<bsc::Frame> runTo(uint64_t nowUs) {
        engine.tick(nowUs);
        std::vector<bsc::Frame> frames;
        for (const std::vector<uint8_t> &burst : far.takeArrived(nowUs)) {
            for (bsc::Frame &frame : farDecoder.push(burst)) {
                frames.push_back(std::move(frame));
            }
        }
        return frames;
    }

    // The far station bids and the engine answers ACK0; returns when the ACK0 has left.
    uint64_t bidAnswered() {
        uint64_t enqArrives = send(0, encoder.control(FrameKind::Enq));
        engine.tick(enqArrives);
        std::optional<uint64_t> ackLeft = far.nextArrival();
        EXPECT_TRUE(ackLeft.has_value());
        std::vector<bsc::Frame> answer = runTo(ackLeft.value_or(enqArrives));
        EXPECT_EQ(answer.size(), 1u);
        EXPECT_TRUE(!answer.empty() && answer[0].kind == FrameKind::Ack0);
        EXPECT_EQ(engine.state(), LinkState::Receiving);
        return ackLeft.value_or(enqArrives);
    }

    // A normal text transmission of `size` letters, as the far station sends it.
    std::vector<uint8_t> text(std::size_t size) const {
        std::vector<uint8_t> letters(size, 0xC1);
        return encoder.text(bsc::TextBlock{letters, false}, protocol::TextEnd::Etx).value();
    }

    line::Line line;
    line::LinePort &card;
    line::LinePort &far;
    FirmwareSettings settings;
    Modem modem;
    Statistics stats;
    NotifyEvents events;
    LinkEngine engine;
    bsc::FrameEncoder encoder{bsc::CodeSet::Ebcdic};
    bsc::FrameDecoder farDecoder{bsc::CodeSet::Ebcdic};
};

}  // namespace

TEST(SimFirmwareReceiveTimer, ReceiverGivesUpRxDataTimerAfterItsAckWhenNothingComes) {
    EngineOnALine t;
    uint64_t ackLeft = t.bidAnswered();
    EXPECT_TRUE(t.runTo(ackLeft + t.settings.rxDataUs - 1).empty());
    EXPECT_EQ(t.engine.state(), LinkState::Receiving);
    EXPECT_TRUE(t.runTo(ackLeft + t.settings.rxDataUs).empty());
    EXPECT_EQ(t.engine.state(), LinkState::Idle);
    EXPECT_EQ(t.stats.bscErrors.counters[protocol::bscerr::kParserEndOfBuffer], 0);
}

TEST(SimFirmwareReceiveTimer, BidderGivesUpResponseTimerAfterItsEnqWhenNothingComes) {
    EngineOnALine t;
    t.engine.transmitQueue().push(QueuedText{{0xC1}, 0});
    t.engine.textQueued(0);
    ASSERT_EQ(t.engine.state(), LinkState::Bidding);
    std::optional<uint64_t> enqLeft = t.far.nextArrival();
    ASSERT_TRUE(enqLeft.has_value());
    t.runTo(*enqLeft + t.settings.responseUs - 1);
    EXPECT_EQ(t.engine.state(), LinkState::Bidding);
    t.runTo(*enqLeft + t.settings.responseUs);
    EXPECT_EQ(t.engine.state(), LinkState::BidDelay);  // the restart pause before the next bid
}

// A block longer on the line than rx_data_timer: the wait that started with the ACK0 stops
// when the first character comes, and the block is answered when its last one has come.
TEST(SimFirmwareReceiveTimer, BlockLongerThanTheTimerIsReceivedAndAnswered) {
    EngineOnALine t;
    uint64_t ackLeft = t.bidAnswered();
    uint64_t textArrives = t.send(ackLeft, t.text(3000));
    ASSERT_GT(textArrives, ackLeft + t.settings.rxDataUs);
    EXPECT_TRUE(t.runTo(ackLeft + t.settings.rxDataUs + 1).empty());
    EXPECT_EQ(t.engine.state(), LinkState::Receiving);
    std::vector<bsc::Frame> answer = t.runTo(textArrives + 100000);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].kind, FrameKind::Ack1);
    ASSERT_EQ(t.engine.receiveQueue().size(), 1u);
    EXPECT_EQ(t.engine.receiveQueue().front().text.size(), 3000u);
}

// A block whose end is damaged never completes a frame: the receiver is not timed out while
// its characters come, and gives up rx_data_timer after the last of them, answering nothing.
TEST(SimFirmwareReceiveTimer, BlockWithADamagedEndEndsTheWaitAfterItsLastCharacter) {
    EngineOnALine t;
    uint64_t ackLeft = t.bidAnswered();
    std::vector<uint8_t> damaged = t.text(2000);
    // ETX, its block check and the trailing PAD become text characters: the block never ends.
    std::fill(damaged.end() - 4, damaged.end(), uint8_t{0xC1});
    uint64_t lastArrives = t.send(ackLeft, damaged);
    EXPECT_TRUE(t.runTo(ackLeft + t.settings.rxDataUs).empty());
    EXPECT_EQ(t.engine.state(), LinkState::Receiving);
    EXPECT_TRUE(t.runTo(lastArrives + t.settings.rxDataUs - 1).empty());
    EXPECT_EQ(t.engine.state(), LinkState::Receiving);
    EXPECT_EQ(t.stats.bscErrors.counters[protocol::bscerr::kParserEndOfBuffer], 1);
    EXPECT_TRUE(t.runTo(lastArrives + t.settings.rxDataUs).empty());
    EXPECT_EQ(t.engine.state(), LinkState::Idle);
    EXPECT_TRUE(t.engine.receiveQueue().empty());
}

// The line is cut while a long block arrives: the block is lost, and the receiver does not
// wait for it for ever. Once the line is restored it answers a new bid.
TEST(SimFirmwareReceiveTimer, BlockCutOnTheLineEndsTheWait) {
    EngineOnALine t;
    uint64_t ackLeft = t.bidAnswered();
    uint64_t wouldArrive = t.send(ackLeft, t.text(2000));
    uint64_t cutAt = ackLeft + 500000;
    t.runTo(cutAt);
    // The machine lets the cards look at their signals as soon as the line changes.
    t.line.setCut(true);
    t.runTo(cutAt);
    EXPECT_FALSE(t.modem.dcd());
    EXPECT_EQ(t.engine.state(), LinkState::Receiving);
    t.runTo(wouldArrive + t.settings.rxDataUs);
    EXPECT_EQ(t.engine.state(), LinkState::Idle);
    EXPECT_TRUE(t.engine.receiveQueue().empty());

    uint64_t now = wouldArrive + t.settings.rxDataUs + 10000;
    t.line.setCut(false);
    t.runTo(now);
    uint64_t enqArrives = t.send(now, t.encoder.control(FrameKind::Enq));
    std::vector<bsc::Frame> answer = t.runTo(enqArrives + 50000);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].kind, FrameKind::Ack0);
    EXPECT_EQ(t.engine.state(), LinkState::Receiving);
}
