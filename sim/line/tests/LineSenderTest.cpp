// What a listening end learns about who sent a burst, and how far a burst has come.
#include <gtest/gtest.h>

#include "sim/line/LineNetwork.h"

using namespace kova::sim;
using namespace kova::sim::line;

namespace {

// Three ends at 8000 bit/s: one bit per 0.125 ms, one character per millisecond.
struct ThreeEnds {
    ThreeEnds() : network({config()}) {
        for (const char *name : {"a", "b", "tap"}) {
            LinePort *p = network.port(name);
            p->attach();
            p->setDtr(true);
            ports.push_back(p);
        }
    }
    static LineConfig config() {
        LineConfig c;
        c.name = "l1";
        c.ends = {"a", "b", "tap"};
        c.clockBps = 8000;
        return c;
    }
    LineNetwork network;
    std::vector<LinePort *> ports;
};

std::vector<uint8_t> bytes(size_t n, uint8_t first) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(first + i);
    }
    return out;
}

}  // namespace

TEST(SimLineSender, ArrivedBurstsNameTheirSenderAndItsPlaceAmongTheEnds) {
    ThreeEnds t;
    t.ports[1]->transmit(100000, bytes(4, 0x10), 8000);  // b: arrives at 104 ms
    t.ports[0]->transmit(100000, bytes(2, 0x20), 8000);  // a: arrives at 102 ms

    std::vector<LinePort::FromEnd> got = t.ports[2]->takeArrivedFromEnds(110000);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].sender, "a");
    EXPECT_EQ(got[0].senderIndex, 0u);
    EXPECT_EQ(got[0].bytes, bytes(2, 0x20));
    EXPECT_EQ(got[1].sender, "b");
    EXPECT_EQ(got[1].senderIndex, 1u);
    EXPECT_EQ(got[1].bytes, bytes(4, 0x10));
    // Taken once: nothing is handed over twice.
    EXPECT_TRUE(t.ports[2]->takeArrivedFromEnds(200000).empty());
    // The other ends hear only the one they did not send.
    std::vector<LinePort::FromEnd> atA = t.ports[0]->takeArrivedFromEnds(110000);
    ASSERT_EQ(atA.size(), 1u);
    EXPECT_EQ(atA[0].sender, "b");
}

TEST(SimLineSender, CharactersSoFarGrowWithTheBitTimesUntilTheBurstIsHandedOver) {
    ThreeEnds t;
    // 100 characters sent at 100 ms: the first is in at 101 ms, the last at 200 ms.
    std::vector<uint8_t> burst = bytes(100, 0);
    t.ports[0]->transmit(100000, burst, 8000);
    struct Case {
        uint64_t nowUs;
        size_t characters;  // 0: no burst under way at that time
    };
    const Case cases[] = {{100999, 0},  {101000, 1},  {101999, 1}, {102000, 2},
                          {150000, 50}, {199000, 99}, {200000, 0}};
    for (const Case &c : cases) {
        std::vector<LinePort::FromEnd> soFar = t.ports[2]->charactersSoFar(c.nowUs);
        if (c.characters == 0) {
            EXPECT_TRUE(soFar.empty()) << "at " << c.nowUs;
            continue;
        }
        ASSERT_EQ(soFar.size(), 1u) << "at " << c.nowUs;
        EXPECT_EQ(soFar[0].sender, "a");
        EXPECT_EQ(soFar[0].bytes, std::vector<uint8_t>(burst.begin(), burst.begin() + c.characters))
            << "at " << c.nowUs;
    }
    // Looking does not take: the whole burst is still handed over at its end.
    std::vector<LinePort::FromEnd> whole = t.ports[2]->takeArrivedFromEnds(200000);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].bytes, burst);
}
