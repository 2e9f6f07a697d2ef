// One multipoint engine on a line whose other end is the test itself: the test sends the
// frames of the other station, right or malformed, and reads what the engine answers.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "sim/bsc/FrameDecoder.h"
#include "sim/bsc/FrameEncoder.h"
#include "sim/firmware/MultipointEngine.h"

using namespace kova;
using namespace kova::sim::bscv2;
using kova::bsc::Frame;
using kova::bsc::FrameKind;
using kova::bsc::FrameStatus;
using kova::protocol::BscConfig;
using kova::protocol::TextEnd;
namespace bscparam = kova::protocol::bscparam;
namespace bscerr = kova::protocol::bscerr;

namespace {

constexpr uint32_t kBps = 56000;
constexpr uint8_t kPoll = 0xC1;
constexpr uint8_t kSelect = 0x61;
constexpr uint8_t kDevice = 0x40;

BscConfig record(bool secondary) {
    BscConfig c = BscConfig::defaults();
    c.set(bscparam::kSecondaryStation, secondary ? 1 : 0);
    c.set(bscparam::kLineSpeedNumber, 8);  // 56000 bit/s
    c.set(bscparam::kResponseTimer, 10);   // 100 ms
    c.set(bscparam::kRxDataTimer, 10);
    c.set(bscparam::kRestartTimer, 10);
    c.set(bscparam::kFastPollRetries, 1);
    c.set(bscparam::kPriSelectRetries, 2);
    c.set(bscparam::kMpMaxConsecEtx, 2);
    c.set(bscparam::kPriPollSkipsInactive, 2);
    return c;
}

sim::LineConfig twoEndLine() {
    sim::LineConfig config;
    config.name = "l";
    config.ends = {"e", "x"};
    config.clockBps = kBps;
    return config;
}

// The engine under test on end "e"; the test speaks on end "x".
class MultipointEnd : public ::testing::Test {
  protected:
    explicit MultipointEnd(bool secondary = true)
        : line_(twoEndLine()),
          settings_(readSettings(record(secondary))),
          modem_(*line_.port("e"), false, 0),
          table_(false),
          encoder_(settings_.codeSet),
          decoder_(settings_.codeSet) {
        uint8_t number = 0;
        table_.add(kPoll, kSelect, kDevice, true, number);
        line_.port("e")->attach();
        modem_.start(0);
        x().attach();
        x().setDtr(true);
        engine_ = std::make_unique<MultipointEngine>(settings_, *line_.port("e"), modem_, stats_,
                                                     events_, table_);
        engine_->openLink(0);
    }

    sim::line::LinePort &x() { return *line_.port("x"); }
    uint16_t error(std::size_t index) const { return stats_.bscErrors.counters[index]; }

    // Moves time on by ms (the engine counts microseconds), letting the engine handle
    // everything due on the way, and keeps what it sent.
    void run(uint64_t ms) {
        uint64_t target = nowUs_ + ms * 1000;
        for (;;) {
            std::optional<uint64_t> wake = engine_->nextWakeup();
            std::optional<uint64_t> ours = x().nextArrival();
            uint64_t next = target;
            if (wake && *wake < next) {
                next = *wake;
            }
            if (ours && *ours < next) {
                next = *ours;
            }
            nowUs_ = std::max(nowUs_, next);
            engine_->tick(nowUs_);
            for (const std::vector<uint8_t> &burst : x().takeArrived(nowUs_)) {
                for (Frame &f : decoder_.push(burst)) {
                    heard_.push_back(std::move(f));
                }
            }
            if (next >= target) {
                break;
            }
        }
    }
    void send(const std::vector<uint8_t> &bytes) {
        x().transmit(nowUs_, bytes, kBps);
        run(50);
    }
    void sendControl(FrameKind kind) { send(encoder_.control(kind)); }
    void sendAddress(std::vector<uint8_t> prefix) { send(*encoder_.enq(prefix)); }
    void sendText(std::vector<uint8_t> text, TextEnd end, std::vector<uint8_t> heading = {}) {
        bsc::TextBlock block{text, false, heading};
        send(*encoder_.text(block, end));
    }
    // The frames the engine sent since the last call.
    std::vector<Frame> heard() { return std::exchange(heard_, {}); }
    std::vector<FrameKind> kinds() {
        std::vector<FrameKind> k;
        for (const Frame &f : heard()) {
            k.push_back(f.kind);
        }
        return k;
    }

    sim::line::Line line_;
    FirmwareSettings settings_;
    Modem modem_;
    Statistics stats_;
    NotifyEvents events_;
    StationTable table_;
    bsc::FrameEncoder encoder_;
    bsc::FrameDecoder decoder_;
    std::unique_ptr<MultipointEngine> engine_;
    std::vector<Frame> heard_;
    uint64_t nowUs_ = 0;
};

using Tributary = MultipointEnd;

TEST_F(Tributary, AddressesThatAreNotItsOwnOrMalformedAreCountedAndNotAnswered) {
    struct Case {
        std::vector<uint8_t> prefix;
        std::size_t counter;
    };
    const Case cases[] = {
        {{kPoll, 0xC2, kDevice, kDevice}, bscerr::kBadPollSelect},  // halves differ
        {{kPoll, kPoll, kDevice, 0x41}, bscerr::kBadPollSelect},
        {{kPoll, kPoll, kDevice}, bscerr::kBadPollSelect},  // too short
        {{0xC5, 0xC5, kDevice, kDevice}, bscerr::kUnknownPollSelectAddress},
        {{kPoll, kPoll, 0x41, 0x41}, bscerr::kUnknownDevicePolled},
        {{kSelect, kSelect, 0x41, 0x41}, bscerr::kUnknownDeviceSelected},
    };
    for (const Case &c : cases) {
        uint16_t before = error(c.counter);
        sendAddress(c.prefix);
        run(500);
        EXPECT_EQ(error(c.counter), before + 1) << int(c.counter);
        EXPECT_TRUE(heard().empty()) << int(c.counter);
    }
    EXPECT_FALSE(engine_->stationActive(0, nowUs_));
    // Still answering its own address afterwards.
    sendAddress({kPoll, kPoll, kDevice, kDevice});
    EXPECT_EQ(kinds(), std::vector<FrameKind>{FrameKind::Eot});
    EXPECT_TRUE(engine_->stationActive(0, nowUs_));
}

TEST_F(Tributary, PollTakesAtMostMaxConsecutiveEtxTextsWithTheSendersHeading) {
    sendAddress({kPoll, kPoll, kDevice, kDevice});  // become active
    ASSERT_EQ(kinds(), std::vector<FrameKind>{FrameKind::Eot});
    for (uint8_t i = 1; i <= 3; ++i) {
        engine_->transmitQueue(0).push(QueuedText{{0xC1, static_cast<uint8_t>(0xF0 + i)}, 0});
    }
    sendAddress({kPoll, kPoll, kDevice, kDevice});
    std::vector<Frame> first = heard();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].kind, FrameKind::Text);
    EXPECT_EQ(first[0].heading, (std::vector<uint8_t>{kPoll, kDevice}));
    EXPECT_EQ(first[0].text, (std::vector<uint8_t>{0xC1, 0xF1}));
    sendControl(FrameKind::Ack1);
    std::vector<Frame> second = heard();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].text, (std::vector<uint8_t>{0xC1, 0xF2}));
    sendControl(FrameKind::Ack0);
    EXPECT_EQ(kinds(), std::vector<FrameKind>{FrameKind::Eot});  // two ETX: the poll is done
    EXPECT_EQ(engine_->transmitQueue(0).size(), 1u);

    sendAddress({kPoll, kPoll, kDevice, kDevice});
    std::vector<Frame> third = heard();
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0].text, (std::vector<uint8_t>{0xC1, 0xF3}));
}

TEST_F(Tributary, UnacknowledgedTextIsNeverLost) {
    // A NAK, a lost acknowledgement (ENQ after the response timer), and a new poll that cuts
    // the exchange short: the block goes again each time and leaves the queue only when it
    // is acknowledged.
    sendAddress({kPoll, kPoll, kDevice, kDevice});
    heard();
    engine_->transmitQueue(0).push(QueuedText{{0xC1}, 0});
    sendAddress({kPoll, kPoll, kDevice, kDevice});
    EXPECT_EQ(kinds(), std::vector<FrameKind>{FrameKind::Text});
    sendControl(FrameKind::Nak);
    EXPECT_EQ(kinds(), std::vector<FrameKind>{FrameKind::Text});
    EXPECT_EQ(error(bscerr::kNakAfterText), 1);
    run(100);
    EXPECT_EQ(kinds(), std::vector<FrameKind>{FrameKind::Enq});
    EXPECT_EQ(error(bscerr::kTextResponseTimeouts), 1);
    sendAddress({kPoll, kPoll, kDevice, kDevice});  // a poll during our transmission
    EXPECT_EQ(error(bscerr::kBadPollSelect), 1);
    EXPECT_EQ(kinds(), std::vector<FrameKind>{FrameKind::Text});
    EXPECT_EQ(engine_->transmitQueue(0).size(), 1u);
    sendControl(FrameKind::Ack1);
    EXPECT_EQ(kinds(), std::vector<FrameKind>{FrameKind::Eot});
    EXPECT_TRUE(engine_->transmitQueue(0).empty());
}

TEST_F(Tributary, SelectedTextWithBadCheckOrNoEndIsNotTaken) {
    sendAddress({kSelect, kSelect, kDevice, kDevice});
    ASSERT_EQ(kinds(), std::vector<FrameKind>{FrameKind::Ack0});

    std::vector<uint8_t> damaged =
        *encoder_.text(bsc::TextBlock{std::vector<uint8_t>{0xC1}}, TextEnd::Etx);
    damaged[damaged.size() - 2] ^= 0x01;  // the block check, before the trailing PAD
    send(damaged);
    EXPECT_EQ(kinds(), std::vector<FrameKind>{FrameKind::Nak});
    EXPECT_EQ(error(bscerr::kReceiverBadBcc), 1);

    // A text with no end: the transmission stops inside the block.
    std::vector<uint8_t> cut =
        *encoder_.text(bsc::TextBlock{std::vector<uint8_t>{0xC1, 0xC2}}, TextEnd::Etx);
    cut.resize(cut.size() - 4);  // no PAD, no block check, no ETX
    send(cut);
    EXPECT_EQ(error(bscerr::kParserEndOfBuffer), 1);
    EXPECT_TRUE(heard().empty());
    EXPECT_TRUE(engine_->receiveQueue(0).empty());

    sendText({0xC1, 0xF1}, TextEnd::Etx);
    EXPECT_EQ(kinds(), std::vector<FrameKind>{FrameKind::Ack1});
    sendControl(FrameKind::Eot);
    ASSERT_EQ(engine_->receiveQueue(0).size(), 1u);
    EXPECT_EQ(engine_->receiveQueue(0).front().text, (std::vector<uint8_t>{0xC1, 0xF1}));
}

TEST_F(Tributary, PollDuringSelectedTransmissionDropsOnlyWhatWasNotAcknowledged) {
    sendAddress({kSelect, kSelect, kDevice, kDevice});
    heard();
    sendText({0xC1, 0xF1}, TextEnd::Etx);
    ASSERT_EQ(kinds(), std::vector<FrameKind>{FrameKind::Ack1});
    sendText({0xC1, 0xF2}, TextEnd::Itb);  // answered only with the block that ends it
    EXPECT_TRUE(heard().empty());
    sendAddress({kPoll, kPoll, kDevice, kDevice});
    EXPECT_EQ(error(bscerr::kBadPollSelect), 1);
    EXPECT_EQ(kinds(), std::vector<FrameKind>{FrameKind::Eot});
    ASSERT_EQ(engine_->receiveQueue(0).size(), 1u);  // the acknowledged block, once
    EXPECT_EQ(engine_->receiveQueue(0).front().text, (std::vector<uint8_t>{0xC1, 0xF1}));
}

TEST_F(Tributary, HostHearsOfModemSignalsOnlyWhenTheyChange) {
    run(10);
    events_ = {};
    // The other end's program starts again with its DTR up: the line marks every port, but
    // nothing this end sees has changed.
    x().attach();
    run(10);
    EXPECT_EQ(events_.word & notify::kModemChanged, 0);
    // The other end drops DTR: carrier is gone here.
    x().setDtr(false);
    run(10);
    EXPECT_NE(events_.word & notify::kModemChanged, 0);
}

class ControlStation : public MultipointEnd {
  protected:
    ControlStation() : MultipointEnd(false) {}

    // Runs until the engine's next poll or selection and returns its address characters.
    std::vector<uint8_t> nextAddressing() {
        for (int i = 0; i < 100; ++i) {
            for (const Frame &f : heard()) {
                if (f.kind == FrameKind::Enq && !f.text.empty()) {
                    return f.text;
                }
            }
            run(10);
        }
        return {};
    }
};

TEST_F(ControlStation, TextWhoseHeadingNamesNoPolledStationIsRefused) {
    struct Case {
        std::vector<uint8_t> heading;
        std::size_t counter;
    };
    const Case cases[] = {
        {{0xC2, kDevice}, bscerr::kAddressMismatch},      // another control unit
        {{}, bscerr::kAddressMismatch},                   // no heading
        {{kPoll, 0x47}, bscerr::kUnknownEmbeddedDevice},  // a device not in the table
    };
    for (const Case &c : cases) {
        ASSERT_EQ(nextAddressing(), (std::vector<uint8_t>{kPoll, kPoll, kDevice, kDevice}));
        uint16_t before = error(c.counter);
        sendText({0xC1}, TextEnd::Etx, c.heading);
        EXPECT_EQ(error(c.counter), before + 1);
        EXPECT_EQ(kinds(), std::vector<FrameKind>{FrameKind::Nak});
        sendControl(FrameKind::Eot);
        EXPECT_TRUE(engine_->receiveQueue(0).empty());
    }
    ASSERT_EQ(nextAddressing(), (std::vector<uint8_t>{kPoll, kPoll, kDevice, kDevice}));
    sendText({0xC1}, TextEnd::Etx, {kPoll, kDevice});
    EXPECT_EQ(kinds(), std::vector<FrameKind>{FrameKind::Ack1});
    EXPECT_EQ(engine_->receiveQueue(0).size(), 1u);
}

TEST_F(ControlStation, SilentStationGoesInactiveAndItsTextIsGivenUpAfterSelectRetries) {
    ASSERT_EQ(nextAddressing(), (std::vector<uint8_t>{kPoll, kPoll, kDevice, kDevice}));
    sendControl(FrameKind::Eot);
    EXPECT_TRUE(engine_->stationActive(0, nowUs_));
    engine_->transmitQueue(0).push(QueuedText{{0xC1}, 0});
    engine_->textQueued(nowUs_);
    // Nobody answers from now on: one selection and two more (pri_select_retries).
    run(2000);
    EXPECT_EQ(error(bscerr::kUnknownDeviceSelected), 3);
    EXPECT_EQ(error(bscerr::kSelectRetriesExceeded), 1);
    EXPECT_EQ(engine_->transmitDiscards(0), 1);
    EXPECT_TRUE(engine_->transmitQueue(0).empty());
    EXPECT_NE(events_.word & notify::kTransmitDiscard, 0);
    EXPECT_FALSE(engine_->stationActive(0, nowUs_));
    // After two rounds left out it is polled again, and that goes unanswered too.
    EXPECT_GT(error(bscerr::kUnknownDevicePolled), 0);
}

TEST(MultipointSettingsTest, ZeroAndOutOfRangeFieldsTakeTheirDefaults) {
    struct Case {
        uint8_t index;
        uint16_t value;
        uint8_t maxEtx;
        uint8_t gpoll;
        uint32_t secTimeoutUs;
    };
    const Case cases[] = {
        {bscparam::kMpMaxConsecEtx, 0, 5, 0x7F, 20000000},
        {bscparam::kMpMaxConsecEtx, 1, 1, 0x7F, 20000000},
        {bscparam::kMpGeneralPollAddress, 0x2D, 5, 0x7F, 20000000},  // EBCDIC ENQ
        {bscparam::kMpGeneralPollAddress, 0x40, 5, 0x40, 20000000},
        {bscparam::kSecPollTimeout, 0, 5, 0x7F, 20000000},
        {bscparam::kSecPollTimeout, 60000, 5, 0x7F, 131070000},
        {bscparam::kSecPollTimeout, 3, 5, 0x7F, 30000},
    };
    for (const Case &c : cases) {
        BscConfig r = BscConfig::defaults();
        r.set(c.index, c.value);
        MultipointSettings s = readMultipointSettings(r, bsc::CodeSet::Ebcdic);
        EXPECT_EQ(s.maxConsecutiveEtx, c.maxEtx) << int(c.index) << " " << c.value;
        EXPECT_EQ(s.generalPollAddress, c.gpoll) << int(c.index) << " " << c.value;
        EXPECT_EQ(s.secPollTimeoutUs, c.secTimeoutUs) << int(c.index) << " " << c.value;
    }
}

}  // namespace

namespace {

TEST_F(Tributary, StationThatRefusedASelectionSaysWhenItIsReadyAgain) {
    for (uint8_t i = 0; i < MultipointEngine::kQueueCapacity; ++i) {
        engine_->receiveQueue(0).push(QueuedText{{0xC1, i}, 0});
    }
    sendAddress({kSelect, kSelect, kDevice, kDevice});
    ASSERT_EQ(kinds(), std::vector<FrameKind>{FrameKind::Wack});
    // Still full: a poll finds nothing to say.
    sendAddress({kPoll, kPoll, kDevice, kDevice});
    EXPECT_EQ(kinds(), std::vector<FrameKind>{FrameKind::Eot});
    // The host read a block: the next poll brings the status message, once.
    engine_->receiveQueue(0).pop();
    engine_->transmitQueue(0).push(QueuedText{{0xC1, 0xF1}, 0});
    sendAddress({kPoll, kPoll, kDevice, kDevice});
    std::vector<Frame> status = heard();
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].kind, FrameKind::Text);
    EXPECT_EQ(status[0].heading, (std::vector<uint8_t>{0x6C, 0xD9}));  // "%R"
    EXPECT_EQ(status[0].text, (std::vector<uint8_t>{kPoll, kDevice, 0x40, 0x40}));
    sendControl(FrameKind::Nak);  // damaged on the way: said again
    ASSERT_EQ(heard().at(0).heading, (std::vector<uint8_t>{0x6C, 0xD9}));
    sendControl(FrameKind::Ack1);
    // Then the station's text, with its own heading, acknowledged ACK0.
    std::vector<Frame> text = heard();
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].heading, (std::vector<uint8_t>{kPoll, kDevice}));
    sendControl(FrameKind::Ack0);
    EXPECT_EQ(kinds(), std::vector<FrameKind>{FrameKind::Eot});
    EXPECT_TRUE(engine_->transmitQueue(0).empty());
    sendAddress({kPoll, kPoll, kDevice, kDevice});
    EXPECT_EQ(kinds(), std::vector<FrameKind>{FrameKind::Eot});
    EXPECT_EQ(stats_.bscErrors.counters[bscerr::kTransmitRetriesExceeded], 0);
}

TEST_F(ControlStation, StatusMessageIsAcknowledgedAndNotGivenToTheHost) {
    ASSERT_EQ(nextAddressing(), (std::vector<uint8_t>{kPoll, kPoll, kDevice, kDevice}));
    sendText({kPoll, kDevice, 0x40, 0x40}, TextEnd::Etx, {0x6C, 0xD9});
    EXPECT_EQ(kinds(), std::vector<FrameKind>{FrameKind::Ack1});
    sendText({0xC1, 0xF1}, TextEnd::Etx, {kPoll, kDevice});
    EXPECT_EQ(kinds(), std::vector<FrameKind>{FrameKind::Ack0});
    ASSERT_EQ(engine_->receiveQueue(0).size(), 1u);
    EXPECT_EQ(engine_->receiveQueue(0).front().text, (std::vector<uint8_t>{0xC1, 0xF1}));
    // A status naming a device the table does not hold is refused.
    sendControl(FrameKind::Eot);
    ASSERT_EQ(nextAddressing(), (std::vector<uint8_t>{kPoll, kPoll, kDevice, kDevice}));
    sendText({kPoll, 0x47, 0x40, 0x40}, TextEnd::Etx, {0x6C, 0xD9});
    EXPECT_EQ(kinds(), std::vector<FrameKind>{FrameKind::Nak});
    EXPECT_EQ(stats_.bscErrors.counters[bscerr::kUnknownEmbeddedDevice], 1);
}

}  // namespace
