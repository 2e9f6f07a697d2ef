/*
 * Checks the timing, signals and damage of a line through its ports, with times passed in as
 * microseconds and no real clock. A test transmits on one port, then asks the other what has
 * started or arrived by a given time. Starts and arrivals are taken separately: takeStarted()
 * reports a burst from its first character on, takeArrived() hands it over once its last bit is
 * in. Most tests use a fresh pair of ends, so no port is still busy from an earlier case.
 */
#include <gtest/gtest.h>

#include "sim/line/LineNetwork.h"

using namespace kova::sim;
using namespace kova::sim::line;

namespace {

LineConfig lineOf(std::vector<std::string> ends, double errorRate = 0.0) {
    LineConfig config;
    config.name = "l1";
    config.ends = std::move(ends);
    config.clockBps = 8000;
    config.errorRate = errorRate;
    return config;
}

// Both ends are attached with DTR raised, so each sees carrier from the start and a test only
// changes what it is about.
struct Pair {
    explicit Pair(double errorRate = 0.0) : network({lineOf({"a", "p.B"}, errorRate)}) {
        a = network.port("a");
        b = network.port("p.B");
        for (LinePort *p : {a, b}) {
            p->attach();
            p->setDtr(true);
        }
    }
    LineNetwork network;
    LinePort *a = nullptr;
    LinePort *b = nullptr;
};

}  // namespace

TEST(SimLine, BurstArrivesWhenItsLastBitHasLeft) {
    struct Case {
        size_t bytes;
        uint32_t bps;
        uint64_t arrival;  // microseconds, from a start at 100 ms
    };
    // The time is bytes * 8 / bps, rounded up to a whole microsecond: 3 bytes at 9600 bit/s are 24
    // bits, 2500 us, so the burst arrives at 102500.
    const Case cases[] = {{1, 8000, 101000},     {10, 8000, 110000},
                          {3, 9600, 102500},      // 2.5 ms, not a whole millisecond
                          {1, 56000, 100143},     // 142.86 us rounds up
                          {1000, 56000, 242858},  // 142857.14 us rounds up
                          {6, 64000, 100750},    {4000, 10000000, 103200}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        Pair pair;
        std::vector<uint8_t> bytes(c.bytes, 0x5A);
        EXPECT_EQ(pair.a->transmit(100000, bytes, c.bps), c.arrival);
        EXPECT_EQ(pair.b->nextArrival(), c.arrival);
        // The limit is inclusive: one microsecond earlier there is nothing, at the arrival time
        // itself the burst is there.
        EXPECT_TRUE(pair.b->takeArrived(c.arrival - 1).empty());
        auto got = pair.b->takeArrived(c.arrival);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], bytes);
        EXPECT_FALSE(pair.a->nextArrival());  // the sender does not hear itself
    }
}

TEST(SimLine, BurstIsAnnouncedOnceWhenItsFirstCharacterArrives) {
    struct Case {
        size_t bytes;
        uint32_t bps;
        uint64_t first;  // microseconds, from a start at 100 ms
        uint64_t last;
    };
    // The first character is rounded up on its own: at 9600 bit/s it takes 833.33 us, giving
    // 100834, while all 1200 take exactly one second. An empty burst starts and ends at its send
    // time and is still announced and handed over.
    const Case cases[] = {{1, 8000, 101000, 101000},        {10, 8000, 101000, 110000},
                          {1200, 9600, 100834, 1100000},    {4014, 9600, 100834, 3445000},
                          {4000, 10000000, 100001, 103200}, {0, 8000, 100000, 100000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        Pair pair;
        std::vector<uint8_t> bytes(c.bytes, 0x5A);
        EXPECT_EQ(pair.a->transmit(100000, bytes, c.bps), c.last);
        EXPECT_EQ(pair.b->nextStart(), c.first);
        EXPECT_TRUE(pair.b->takeStarted(c.first - 1).empty());
        auto started = pair.b->takeStarted(c.first);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].firstUs, c.first);
        EXPECT_EQ(started[0].lastUs, c.last);
        EXPECT_FALSE(pair.b->nextStart());
        EXPECT_TRUE(pair.b->takeStarted(c.last).empty());  // announced once
        EXPECT_EQ(pair.b->nextArrival(), c.last);          // and still handed over whole
        EXPECT_EQ(pair.b->takeArrived(c.last).size(), 1u);
        EXPECT_FALSE(pair.a->nextStart());  // the sender does not hear itself
    }
}

TEST(SimLine, QueuedBurstsAreAnnouncedInTheOrderTheyStart) {
    Pair pair;
    std::vector<uint8_t> ten(10, 1);
    pair.a->transmit(0, ten, 8000);
    pair.a->transmit(0, ten, 8000);  // starts when the first has left
    // The first burst fills 0 to 10000 us. The second therefore starts at 10000, and its first
    // character is in at 11000.
    EXPECT_EQ(pair.b->nextStart(), 1000u);
    auto started = pair.b->takeStarted(11000);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].firstUs, 1000u);
    EXPECT_EQ(started[0].lastUs, 10000u);
    EXPECT_EQ(started[1].firstUs, 11000u);
    EXPECT_EQ(started[1].lastUs, 20000u);
    // A burst that arrived unannounced is simply handed over.
    pair.a->transmit(30000, ten, 8000);
    // The two announced bursts were not taken yet, so they come along with the third. Taking the
    // third also withdraws its announcement, which leaves nextStart() empty.
    EXPECT_EQ(pair.b->takeArrived(40000).size(), 3u);
    EXPECT_FALSE(pair.b->nextStart());
}

TEST(SimLine, TransmissionsOfOnePortQueueBehindEachOther) {
    Pair pair;
    std::vector<uint8_t> ten(10, 1);
    EXPECT_EQ(pair.a->transmit(0, ten, 0), 10000u);  // 0 bit/s: the line's clock, 8000
    EXPECT_EQ(pair.a->transmit(0, ten, 0), 20000u);
    // idleAt() is the end of everything queued, not of the burst now leaving: 10 ms for each of
    // the two.
    EXPECT_EQ(pair.a->idleAt(), 20000u);
    EXPECT_EQ(pair.b->takeArrived(20000).size(), 2u);
}

TEST(SimLine, CarrierNeedsAnIntactLineAndAListeningEndWithDtr) {
    Pair pair;
    EXPECT_TRUE(pair.a->carrier());
    // Clears any change left by the setup, so the flag read below can only come from b dropping
    // its DTR.
    pair.a->clearSignalsChanged();
    pair.b->setDtr(false);
    EXPECT_FALSE(pair.a->carrier());
    EXPECT_TRUE(pair.a->signalsChanged());
    pair.b->setDtr(true);
    Line *line = pair.network.find("l1");
    line->setCut(true);
    EXPECT_FALSE(pair.a->carrier());
    EXPECT_FALSE(pair.b->carrier());
    pair.a->transmit(0, std::vector<uint8_t>{1, 2}, 8000);
    // A burst sent into a cut line is not kept for later; the sender's port takes it, but b has
    // nothing to expect.
    EXPECT_FALSE(pair.b->nextArrival());
    line->setCut(false);
    EXPECT_TRUE(pair.b->carrier());
    pair.b->detach();
    EXPECT_FALSE(pair.a->carrier());
    EXPECT_TRUE(line->holdSignalLow("a", ModemSignal::Cts, true));
    EXPECT_TRUE(pair.a->ctsHeldLow());
    // The result tells whether the line has an end of that name.
    EXPECT_FALSE(line->holdSignalLow("zz", ModemSignal::Dcd, true));
}

// The burst would need 100 ms. Mending the line at once does not bring it back: both its
// announcement and its bytes are gone.
TEST(SimLine, CuttingDropsWhatIsUnderWay) {
    Pair pair;
    pair.a->transmit(0, std::vector<uint8_t>(100, 1), 8000);
    pair.network.find("l1")->setCut(true);
    pair.network.find("l1")->setCut(false);
    EXPECT_FALSE(pair.b->nextStart());
    EXPECT_TRUE(pair.b->takeStarted(1000000).empty());
    EXPECT_TRUE(pair.b->takeArrived(1000000).empty());
}

TEST(SimLine, ErrorRateDamagesAboutThatShareOfBitsTheSameWayEachRun) {
    // A new line for each call starts the damage from the same point, which is why equal rates
    // give equal counts. The bytes sent are all zero, so each 1 received is a damaged bit.
    auto damagedBits = [](double rate) {
        Pair pair(rate);
        std::vector<uint8_t> zeros(10000, 0);
        pair.a->transmit(0, zeros, 8000);
        // 10000 characters take ten seconds, so this is exactly the moment the last bit is in.
        auto got = pair.b->takeArrived(10000000);
        unsigned bits = 0;
        for (uint8_t byte : got.at(0)) {
            bits += static_cast<unsigned>(__builtin_popcount(byte));
        }
        return bits;
    };
    EXPECT_EQ(damagedBits(0.0), 0u);
    unsigned some = damagedBits(0.01);  // 800 expected of 80000 bits
    // Independent errors would scatter by about 28 around 800, so 150 either way leaves ample
    // room.
    EXPECT_GT(some, 650u);
    EXPECT_LT(some, 950u);
    EXPECT_EQ(damagedBits(0.01), some);
    // At a rate of 1 every bit is inverted, so all 10000 zero bytes arrive as 0xFF.
    EXPECT_EQ(damagedBits(1.0), 80000u);
}

TEST(SimLine, PortOnNoLineTimesButDeliversNothing) {
    LinePort lone;
    lone.attach();
    // 12 characters are 96 bits, 10 ms at 9600 bit/s, so the port is done at 15000 even with no
    // line to carry them.
    EXPECT_EQ(lone.transmit(5000, std::vector<uint8_t>(12, 0), 9600), 15000u);
    EXPECT_FALSE(lone.carrier());
    EXPECT_EQ(lone.clockBps(), 9600u);
}
