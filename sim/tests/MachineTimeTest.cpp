// Machine time: microseconds of the platform clock from the machine's start, as the programs on
// the cards see it and ask to be woken.
#include <gtest/gtest.h>

#include <vector>

#include "sim/tests/SimTestMachine.h"

using namespace kova;
using namespace kova::sim;
using kova::sim::testing::placeImage;
using kova::sim::testing::releaseImage;
using kova::sim::testing::TestMachine;

namespace {

constexpr uint16_t kBase = 0x300;
const char *const kOneCard = "[card.c]\nmodel = T380\nio_port = 0x300\nwindow = 0xD0000\n";

// A program that asks to be woken a fixed number of microseconds after its start and after
// each wake-up, and keeps the machine times it was called at.
struct Waker : CardProgram {
    Waker(uint64_t periodUs, std::vector<uint64_t> &calls) : periodUs_(periodUs), calls_(calls) {}
    void start(uint64_t nowUs) override { nextUs_ = nowUs + periodUs_; }
    void hostWrote(uint64_t) override {}
    void tick(uint64_t nowUs) override {
        calls_.push_back(nowUs);
        nextUs_ = nowUs + periodUs_;
    }
    std::optional<uint64_t> nextWakeup() const override { return nextUs_; }
    std::string describe() const override { return "waker"; }

    uint64_t periodUs_;
    uint64_t nextUs_ = 0;
    std::vector<uint64_t> &calls_;
};

}  // namespace

TEST(SimMachineTime, CountsTheClocksMicrosecondsAndStandsStillWhenTheClockGoesBack) {
    TestMachine t(kOneCard);
    uint64_t start = t.machine().now();
    t.advanceUs(1);
    EXPECT_EQ(t.machine().now(), start + 1);
    t.advance(2);
    EXPECT_EQ(t.machine().now(), start + 2001);

    // Another clock, far behind: the machine's time does not go back, and moves with the new
    // clock from there.
    platform::ManualClock behind(0);
    platform::setClock(&behind);
    EXPECT_EQ(t.machine().now(), start + 2001);
    behind.advanceMicroseconds(40);
    EXPECT_EQ(t.machine().now(), start + 2041);
    platform::setClock(&t.clock());
}

TEST(SimMachineTime, AProgramIsWokenAtTheMicrosecondItAskedFor) {
    std::vector<uint64_t> calls;
    MachineOptions options;
    options.firmware = [&](const ProgramContext &) { return std::make_unique<Waker>(250, calls); };
    TestMachine t(kOneCard, options);
    placeImage(t.machine().isaCard("c")->memory(), releaseImage("bsc.310"));
    uint64_t started = t.machine().now();
    t.out(kBase, 0x06);  // start the processor
    ASSERT_EQ(t.machine().nextWakeup(), started + 250);

    t.advanceUs(249);
    EXPECT_TRUE(calls.empty());
    t.advanceUs(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], started + 250);
    EXPECT_EQ(t.machine().nextWakeup(), started + 500);
    // Late by a little: called once with the time it is, and asks again from there.
    t.advanceUs(260);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], started + 510);
    EXPECT_EQ(t.machine().nextWakeup(), started + 760);
}
