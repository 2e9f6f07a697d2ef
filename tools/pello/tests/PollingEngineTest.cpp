/*
 * Checks when PollingEngine polls its target. Ticks come from loop passes, from the system timer
 * and from pollNow: a loop pass polls only when the tick count reaches a multiple of the loop
 * count, the other two whatever the count is. Suspending holds back loop and timer polls but not
 * pollNow, and a running timer stops loop ticks altogether. The later tests set the counter close
 * to its 32-bit limit to check the arithmetic there.
 */
#include "tools/pello/PollingEngine.h"

#include <gtest/gtest.h>

#include "common/ui/ScriptedUi.h"
#include "tools/pello/tests/FakeMonitorParts.h"

namespace kova::pello {
namespace {

using testing::CountingTarget;
using testing::FakeTimer;

class PollingEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PollingSettings s;
        // Only the loop count is changed. The interval keeps its default, which is why the timer
        // calls below read "start 2000".
        s.loopCount = 3000;
        engine.setSettings(s);
        engine.setEnding(false);
    }

    CountingTarget target;
    FakeTimer timer;
    ui::ScriptedUi ui;
    PollingEngine engine{target, timer, ui};
};

TEST_F(PollingEngineTest, APassPollsAtEveryMultipleOfTheLoopCount) {
    // One pass short of the loop count: 2999 is no multiple of 3000, and the next pass makes it
    // one.
    for (int i = 0; i < 2999; ++i) {
        engine.pass();
    }
    EXPECT_EQ(target.polls, 0);
    engine.pass();
    EXPECT_EQ(target.polls, 1);
    EXPECT_EQ(engine.tickCount(), 3000u);
    for (int i = 0; i < 3000; ++i) {
        engine.pass();
    }
    EXPECT_EQ(target.polls, 2);
}

TEST_F(PollingEngineTest, SuspendedLoopCountsDoNotPollButPollNowDoes) {
    engine.toggleSuspended();
    for (int i = 0; i < 9000; ++i) {
        engine.pass();
    }
    EXPECT_EQ(target.polls, 0);
    // Suspending holds back the polls, not the counting, so the phase of the loop moves on
    // meanwhile.
    EXPECT_EQ(engine.tickCount(), 9000u);
    engine.pollNow();
    EXPECT_EQ(target.polls, 1);
    // A forced tick counts too.
    EXPECT_EQ(engine.tickCount(), 9001u);
    engine.toggleSuspended();
    // From 9001 the next multiple of 3000 is 12000, so this runs 2999 passes and the last one
    // polls.
    engine.passes(engine.passesToNextPoll());
    EXPECT_EQ(target.polls, 2);
}

TEST_F(PollingEngineTest, TimerTicksAreForcedButSkippedWhileSuspendedAndLoopPassesStop) {
    ASSERT_TRUE(engine.installTimer());
    engine.timerFired();
    EXPECT_EQ(target.polls, 1);  // every timer tick polls, whatever the loop count
    for (int i = 0; i < 6000; ++i) {
        engine.pass();  // the loop makes no ticks while the timer runs
    }
    engine.passes(6000);
    // The single tick is the one from timerFired. Neither the 6000 single passes nor the batch of
    // 6000 added to it.
    EXPECT_EQ(engine.tickCount(), 1u);
    engine.toggleSuspended();
    engine.timerFired();
    EXPECT_EQ(target.polls, 1);
    engine.pollNow();
    EXPECT_EQ(target.polls, 2);
    // Suspending does not stop the timer: it goes on firing and the engine ignores it, so no
    // "stop" appears.
    EXPECT_EQ(timer.calls, (std::vector<std::string>{"start 2000"}));
}

TEST_F(PollingEngineTest, ARefusedTimerWarnsOnceAndLoopCountingGoesOn) {
    timer.available = false;
    EXPECT_FALSE(engine.installTimer());
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].caption, "Resource Unavailable (Non-Fatal)");
    EXPECT_EQ(ui.boxes()[0].text,
              "Unable to install a system timer for polling as requested.  Standard loop "
              "counting will be used during this session.");
    EXPECT_EQ(ui.boxes()[0].icon, ui::Icon::Exclamation);
    EXPECT_FALSE(engine.timerRunning());
    engine.passes(3000);
    EXPECT_EQ(target.polls, 1);
    EXPECT_EQ(ui.boxes().size(), 1u);
    engine.stopTimer();  // nothing runs: the window system is not asked
    EXPECT_EQ(timer.calls, (std::vector<std::string>{"start 2000"}));
}

TEST_F(PollingEngineTest, TheEndingWindowMakesNoLoopTicks) {
    engine.setEnding(true);
    // If the engine were not ending, these passes would poll at 3000, 6000 and 9000.
    engine.passes(10000);
    engine.pass();
    EXPECT_EQ(engine.tickCount(), 0u);
    EXPECT_EQ(target.polls, 0);
}

// Counting passes in a batch must poll exactly as counting them one at a time, also across
// the wrap of the counter, where 0 is the next multiple.
struct BatchCase {
    uint32_t loopCount;
    uint32_t start;
    uint32_t passes;
};

class PassBatchTest : public ::testing::TestWithParam<BatchCase> {};

TEST_P(PassBatchTest, ABatchPollsAsTheSamePassesOneByOne) {
    const BatchCase c = GetParam();
    // Each engine has a target of its own so that the polls can be told apart. Timer and ui can be
    // shared because neither engine installs the timer.
    CountingTarget oneByOne, batched;
    FakeTimer timer;
    ui::ScriptedUi ui;
    PollingEngine a{oneByOne, timer, ui}, b{batched, timer, ui};
    for (PollingEngine *e : {&a, &b}) {
        PollingSettings s;
        s.loopCount = c.loopCount;
        e->setSettings(s);
        e->setEnding(false);
        e->setTickCount(c.start);
    }
    for (uint32_t i = 0; i < c.passes; ++i) {
        a.pass();
    }
    b.passes(c.passes);
    EXPECT_EQ(oneByOne.polls, batched.polls);
    EXPECT_EQ(a.tickCount(), b.tickCount());
}

// Some cases traced: from 5 with loop count 7, 100 passes end at 105 and poll 15 times, at 7, 14
// and so on up to 105. From 0xFFFFFF00, 256 passes bring the counter to 0, where it polls, and the
// other 344 end short of 1000. From 0xFFFFFFFF a single pass wraps to 0 and polls.
INSTANTIATE_TEST_SUITE_P(Cases, PassBatchTest,
                         ::testing::Values(BatchCase{3000, 0, 2999}, BatchCase{3000, 0, 3000},
                                           BatchCase{3000, 1, 9000}, BatchCase{7, 5, 100},
                                           BatchCase{1000, 0xFFFFFF00u, 600},
                                           BatchCase{3000, 0xFFFFFFFFu, 1}));

TEST_F(PollingEngineTest, TheNextPollIsReachedAcrossTheWrapAtZero) {
    // Without the wrap the next multiple would be 4294968000, 706 passes away. The 32-bit counter
    // gets to 0 after two, and 0 counts as a multiple.
    engine.setTickCount(0xFFFFFFFEu);  // 4294967294 % 3000 = 1294: the next multiple is 0
    EXPECT_EQ(engine.passesToNextPoll(), 2u);
    engine.passes(2);
    EXPECT_EQ(engine.tickCount(), 0u);
    EXPECT_EQ(target.polls, 1);
}

TEST_F(PollingEngineTest, TheModelMakesTheRecommendedTenThousandPassesOneSecond) {
    PollingSettings s;
    s.loopCount = 10000;
    engine.setSettings(s);
    // Ten passes are taken as one millisecond, so 10000 passes give 1000. After 9999 passes a
    // tenth of a millisecond remains, which is reported as 1.
    EXPECT_EQ(engine.millisecondsToNextPoll(), 1000u);
    engine.passes(9999);
    EXPECT_EQ(engine.millisecondsToNextPoll(), 1u);  // never less than a millisecond
}

}  // namespace
}  // namespace kova::pello
