/*
 * Plays two card-detection sequences against simulated cards and checks both the verdict and the
 * port values that led to it. detectAdapter keeps what it read, so a test can tell which step
 * decided the answer. A test may first start the card's processor with runProcessor, because the
 * values read depend on whether it runs. Detection is not passive: its writes to port 0 and port 3
 * leave a running T320 or T310E halted.
 */
#include <gtest/gtest.h>

#include "sim/tests/SimTestMachine.h"

using namespace kova;
using namespace kova::sim;
using kova::sim::testing::TestMachine;

// The loader's probes as the cards must answer them: the T310 family's DetectAdapter and the
// T380's CheckCardPresent, run register by register against every model.
namespace {

constexpr uint16_t kBase = 0x280;

struct Probe {
    std::string found;           // "T310A", "T320", "T310E" or "" (no T310 family card)
    std::vector<uint8_t> reads;  // every port 0 value read, in order
    bool wroteStart = false;     // the "Looking for T310E or T320..." branch was taken
};

// Classifies by the upper four bits of the first read, then writes only if those are all ones. A
// running T320 reads 0xF3, gets the clearing write, then reads 0xF0 and is named after two reads.
Probe detectAdapter(TestMachine &t) {
    Probe probe;
    uint8_t first = t.in(kBase);
    probe.reads.push_back(first);
    if ((first & 0xF0) == 0x00 || (first & 0xF0) == 0x40) {
        probe.found = "T310A";
        return probe;
    }
    // A T380 leaves here, with an empty name and nothing written.
    if ((first & 0xF0) != 0xF0) {
        return probe;
    }
    probe.wroteStart = true;
    t.out(kBase, 0x00);
    t.advance(500);
    uint8_t second = t.in(kBase);
    probe.reads.push_back(second);
    // The whole byte is compared, so 0xF3 would not do. Returning here keeps the port 3 write away
    // from a T320.
    if (second == 0xF0) {
        probe.found = "T320";
        return probe;
    }
    t.out(kBase + 3, 0x00);
    t.advance(500);
    uint8_t third = t.in(kBase);
    probe.reads.push_back(third);
    // An empty port reads 0xFF each time: it passes the upper-bits test, then matches neither 0xF0
    // nor 0xF8, so the name stays empty after three reads.
    if (third == 0xF8) {
        probe.found = "T310E";
    }
    return probe;
}

bool checkCardPresent(TestMachine &t) {
    return t.in(kBase + 2) == 0x11;
}

std::string machineWith(const char *model) {
    return std::string("[card.c]\nmodel = ") + model + "\nio_port = 0x280\nwindow = 0xD0000\n";
}

// The start sequence differs by model, and the T310A needs both writes in this order. Any name not
// listed is started as a T320.
void runProcessor(TestMachine &t, const char *model) {
    std::string m = model;
    if (m == "T380") {
        t.out(kBase, 0x06);
    } else if (m == "T310A") {
        t.out(kBase, 0x10);
        t.out(kBase, 0x00);
    } else if (m == "T310E") {
        t.out(kBase + 3, 0x01);
    } else {
        t.out(kBase, 0x73);
    }
}

}  // namespace

TEST(SimProbe, EachT310FamilyCardIsDetectedAsItselfHaltedOrRunning) {
    for (const char *model : {"T310A", "T310E", "T320"}) {
        for (bool running : {false, true}) {
            SCOPED_TRACE(std::string(model) + (running ? " running" : " halted"));
            // Each combination gets a new machine, since a detection run changes the card's state.
            TestMachine t(machineWith(model));
            if (running) {
                runProcessor(t, model);
            }
            Probe probe = detectAdapter(t);
            EXPECT_EQ(probe.found, model);
            EXPECT_FALSE(checkCardPresent(t));
        }
    }
}

TEST(SimProbe, T310ANeedsNoProbeWrite) {
    TestMachine t(machineWith("T310A"));
    Probe probe = detectAdapter(t);
    EXPECT_FALSE(probe.wroteStart);
    EXPECT_EQ(probe.reads[0] & 0xF0, 0x40);
}

TEST(SimProbe, T320AnswersF0AfterPort0IsClearedAndNeverSeesPort3) {
    TestMachine t(machineWith("T320"));
    runProcessor(t, "T320");
    Probe probe = detectAdapter(t);
    // Two reads show that the port 3 step was not reached; the assertion also guards the indexing
    // below.
    ASSERT_EQ(probe.reads.size(), 2u);
    EXPECT_EQ(probe.reads[0], 0xF3);
    EXPECT_EQ(probe.reads[1], 0xF0);
    EXPECT_FALSE(t.machine().isaCard("c")->processor().running());
}

TEST(SimProbe, T310EAnswersF8OnceItsRunRegisterIsCleared) {
    TestMachine t(machineWith("T310E"));
    runProcessor(t, "T310E");
    Probe probe = detectAdapter(t);
    ASSERT_EQ(probe.reads.size(), 3u);
    EXPECT_EQ(probe.reads[0] & 0xF0, 0xF0);
    EXPECT_NE(probe.reads[1], 0xF0);
    EXPECT_EQ(probe.reads[2], 0xF8);
    EXPECT_FALSE(t.machine().isaCard("c")->processor().running());
}

TEST(SimProbe, T380IsPresentToItsOwnTestAndNoT310FamilyCard) {
    TestMachine t(machineWith("T380"));
    EXPECT_TRUE(checkCardPresent(t));
    Probe probe = detectAdapter(t);
    EXPECT_EQ(probe.found, "");
    EXPECT_FALSE(probe.wroteStart);  // fails at once, without the "Looking for" branch
    t.out(kBase + 2, 5);             // whatever page is selected, port 2 identifies the card
    EXPECT_TRUE(checkCardPresent(t));
}

TEST(SimProbe, AnEmptyPortIsNoCardOfEitherFamily) {
    TestMachine t(machineWith("T380"));
    auto read = t.bus().portRead(0x2A0);
    EXPECT_EQ(*read, 0xFF);
    // The same probes one card further along the ports, where nothing answers.
    TestMachine empty("[machine]\npci_buses = 1\n");
    EXPECT_FALSE(checkCardPresent(empty));
    Probe probe = detectAdapter(empty);
    EXPECT_EQ(probe.found, "");
    EXPECT_TRUE(probe.wroteStart);
    EXPECT_EQ(probe.reads.size(), 3u);
}
