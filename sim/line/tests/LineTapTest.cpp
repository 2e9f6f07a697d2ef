// What a line shows the observer of its traffic.
#include <gtest/gtest.h>

#include <bit>

#include "sim/line/LineNetwork.h"

using namespace kova::sim;
using namespace kova::sim::line;

namespace {

// After the call only bytes may be read: crossing.bytes still points at memory that is no longer
// promised to exist.
struct Seen {
    Crossing crossing;
    std::vector<uint8_t> bytes;  // a copy: the crossing's span lives only during the call
};

// Appends one entry per call, so the index in seen is the order in which the line reported its
// transmissions.
class RecordingTap : public LineTap {
  public:
    void crossed(const Line &, const Crossing &crossing) override {
        seen.push_back({crossing, {crossing.bytes.begin(), crossing.bytes.end()}});
    }
    std::vector<Seen> seen;
};

// The position in ends is the sender number a tap is given: a is 0, b is 1. At 8000 bit/s a
// character takes 1 ms.
LineConfig lineOf(double errorRate) {
    LineConfig config;
    config.name = "l1";
    config.ends = {"a", "b", "c"};
    config.clockBps = 8000;
    config.errorRate = errorRate;
    return config;
}

// Only a and b are attached with DTR raised; c is named on the line but has no listener. So
// lowering b's DTR is enough to leave a without carrier.
struct TappedLine {
    explicit TappedLine(double errorRate = 0.0)
        : network({lineOf(errorRate)}),
          tap(std::make_shared<RecordingTap>()) {
        a = network.port("a");
        b = network.port("b");
        network.find("l1")->setTap(tap);
        for (LinePort *p : {a, b}) {
            p->attach();
            p->setDtr(true);
        }
    }
    LineNetwork network;
    // Held here as well as by setTap(), so the record can still be read once the line has let go
    // of its tap.
    std::shared_ptr<RecordingTap> tap;
    LinePort *a = nullptr;
    LinePort *b = nullptr;
};

}  // namespace

TEST(SimLineTap, EveryTransmissionIsShownOnceWithItsSenderTimeAndSignals) {
    TappedLine line;
    const std::vector<uint8_t> first = {0x55, 0x32, 0x32, 0x2D, 0xFF};
    line.a->transmit(100000, first, 8000);
    // Sent while the first is still leaving: it starts when the port falls idle.
    line.a->transmit(101000, std::vector<uint8_t>{0x37}, 8000);
    line.b->transmit(200000, std::vector<uint8_t>{0x10, 0x70}, 0);  // the line's clock

    const auto &seen = line.tap->seen;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].bytes, first);
    EXPECT_EQ(seen[0].crossing.sender, 0u);
    EXPECT_EQ(seen[0].crossing.startUs, 100000u);
    EXPECT_EQ(seen[0].crossing.bitsPerSecond, 8000u);
    EXPECT_EQ(seen[0].crossing.damagedBits, 0u);
    EXPECT_FALSE(seen[0].crossing.lost);
    EXPECT_EQ(seen[0].crossing.signals,
              kSenderDtr | kSenderCts | kSenderCarrier | kReceiverListens);
    // Five characters from 100000 us keep the port busy until 105000 us, so the burst handed over
    // at 101000 us starts there.
    EXPECT_EQ(seen[1].crossing.startUs, 105000u);
    EXPECT_EQ(seen[2].crossing.sender, 1u);
    EXPECT_EQ(seen[2].crossing.bitsPerSecond, 8000u);
}

// The bursts take 3 ms and start 10 ms apart, so none queues and each shows the signals set just
// before it.
TEST(SimLineTap, SignalsCutsAndTheEndOfTheTap) {
    TappedLine line;
    const std::vector<uint8_t> enq = {0x32, 0x32, 0x2D};
    line.network.find("l1")->holdSignalLow("a", ModemSignal::Cts, true);
    line.a->transmit(0, enq, 8000);
    line.network.find("l1")->holdSignalLow("a", ModemSignal::Cts, false);
    line.b->setDtr(false);  // nobody listens, and a sees no carrier
    line.a->transmit(10000, enq, 8000);
    line.b->setDtr(true);
    line.network.find("l1")->setCut(true);
    line.a->transmit(20000, enq, 8000);

    const auto &seen = line.tap->seen;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].crossing.signals, kSenderDtr | kSenderCarrier | kReceiverListens);
    EXPECT_EQ(seen[1].crossing.signals, kSenderDtr | kSenderCts);
    EXPECT_TRUE(seen[2].crossing.lost);
    // b has DTR up again, yet the cut takes away both carrier and listener, as if nobody were
    // there.
    EXPECT_EQ(seen[2].crossing.signals, kSenderDtr | kSenderCts);
    EXPECT_EQ(seen[2].bytes, enq);  // as sent: a cut line damages nothing

    // The line is made whole again as well, so the unchanged count is due to the missing tap and
    // not to the cut.
    line.network.find("l1")->setTap(nullptr);
    line.network.find("l1")->setCut(false);
    line.a->transmit(30000, enq, 8000);
    EXPECT_EQ(seen.size(), 3u);
}

// Each burst has 4000 bits, so a rate of 0.01 damages about 40 of them. A burst lasts 500 ms and
// they start a second apart, so none has to queue.
TEST(SimLineTap, TheDamagedBitsCountedAreTheBitsThatDiffer) {
    TappedLine line(0.01);
    const std::vector<uint8_t> sent(500, 0xC1);
    uint32_t total = 0;
    for (int i = 0; i < 20; ++i) {
        line.a->transmit(i * 1000000, sent, 8000);
    }
    // What the receiver got is what the tap saw.
    const auto arrived = line.b->takeArrived(1000000000);
    const auto &seen = line.tap->seen;
    ASSERT_EQ(arrived.size(), seen.size());
    for (std::size_t n = 0; n < seen.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(arrived[n], seen[n].bytes);
        uint32_t differ = 0;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            // The exclusive or leaves a 1 for each bit that changed, and popcount counts them.
            differ += static_cast<uint32_t>(
                std::popcount(static_cast<uint8_t>(seen[n].bytes[i] ^ sent[i])));
        }
        EXPECT_EQ(seen[n].crossing.damagedBits, differ);
        total += differ;
    }
    // Without any damage the comparisons above would hold as 0 equal to 0 and prove nothing.
    EXPECT_GT(total, 0u);
}
