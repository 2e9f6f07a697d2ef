/*
 * These tests run the configuration form without a window: typed texts go into acceptConfigForm,
 * and the outcome is looked for in the engine's settings, in the stored profile and in the fake
 * timer's list of calls. An accepted form reaches the engine and the profile, and the timer is
 * started or stopped to match. A refused form leaves settings and profile alone but still ends a
 * running timer. The PelloSettings tests at the end leave the form out and check how stored text,
 * good or bad, is turned into settings.
 */
#include "tools/pello/ConfigureDialog.h"

#include <gtest/gtest.h>

#include "common/ui/ScriptedUi.h"
#include "platform/Profile.h"
#include "tests/support/TempRoot.h"
#include "tools/pello/tests/FakeMonitorParts.h"

namespace kova::pello {
namespace {

using testing::CountingTarget;
using testing::FakeTimer;

// Reads the profile directly instead of going through PelloSettings, so a test sees the text as
// written. A key that was never written gives nullopt, which is how the refused cases show that
// nothing was stored.
std::optional<std::string> stored(std::string_view key) {
    return platform::profile::findString("Polling", key, kIniFile);
}

class ConfigureDialogTest : public ::testing::Test {
  protected:
    // The private root has no profile yet, so readPolling yields the defaults of 20000 passes and
    // 2000 ms. Loop passes make no ticks while the engine is ending, so the flag must be cleared
    // for any test that counts polls.
    void SetUp() override {
        engine.setSettings(settings.readPolling());
        engine.setEnding(false);
    }

    bool accept(std::string thousands, std::string ms, bool timer) {
        return acceptConfigForm(ConfigForm{std::move(thousands), std::move(ms), timer, ""}, engine,
                                settings, ui);
    }

    // Members are built in this order and destroyed in reverse: the engine needs target, timer and
    // ui to exist before it and to outlive it.
    testsupport::TempRoot root;
    CountingTarget target;
    FakeTimer timer;
    ui::ScriptedUi ui;
    PollingEngine engine{target, timer, ui};
    PelloSettings settings;
};

TEST_F(ConfigureDialogTest, OpensWithTheLoopCountInThousandsAndNoTimerState) {
    const ConfigForm form = openConfigForm(engine);
    // The engine's 20000 passes divided by 1000; the interval is shown in plain milliseconds.
    EXPECT_EQ(form.loopThousands, "20");
    EXPECT_EQ(form.intervalMs, "2000");
    EXPECT_FALSE(form.enableTimer);
    EXPECT_EQ(form.timerState, "");
}

TEST_F(ConfigureDialogTest, TheTimerStateSaysActiveOrUnavailable) {
    ASSERT_TRUE(accept("10", "500", true));
    EXPECT_EQ(openConfigForm(engine).timerState, "(Active)");
    EXPECT_TRUE(openConfigForm(engine).enableTimer);
    // FakeTimer looks at this flag only in start, so the timer started above keeps running until
    // the next OK. A refused timer does not refuse the form: accept still returns true.
    timer.available = false;
    ASSERT_TRUE(accept("10", "500", true));  // the warning box, and loop counting
    EXPECT_EQ(openConfigForm(engine).timerState, "(Unavailable)");
    EXPECT_EQ(ui.captions(), (std::vector<std::string>{"Resource Unavailable (Non-Fatal)"}));
}

TEST_F(ConfigureDialogTest, AcceptedValuesAreStoredAndTheTimerInstalled) {
    ASSERT_TRUE(accept("7", "250", true));
    // The form and the profile hold thousands, the engine single passes: "7" is stored as "7" and
    // becomes 7000. The comparison with readPolling below proves that the way back multiplies by
    // the same factor.
    EXPECT_EQ(engine.settings().loopCount, 7000u);
    EXPECT_EQ(engine.settings().tickIntervalMs, 250);
    EXPECT_TRUE(engine.timerRunning());
    EXPECT_EQ(stored("tick_interval"), "7");
    EXPECT_EQ(stored("tick_interval_ms"), "250");
    EXPECT_EQ(stored("use_system_timer"), "1");
    EXPECT_EQ(settings.readPolling(), engine.settings());
    EXPECT_EQ(timer.calls, (std::vector<std::string>{"start 250"}));
    // OK again with the timer off stops it first.
    ASSERT_TRUE(accept("7", "250", false));
    EXPECT_FALSE(engine.timerRunning());
    EXPECT_EQ(stored("use_system_timer"), "0");
    // The whole list is compared, so a second start after the stop would fail here.
    EXPECT_EQ(timer.calls, (std::vector<std::string>{"start 250", "stop"}));
}

struct FieldCase {
    const char *thousands;
    const char *ms;
    bool timer;
    bool accepted;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from the fixture.
class ConfigureFieldsTest : public ConfigureDialogTest,
                            public ::testing::WithParamInterface<FieldCase> {};

TEST_P(ConfigureFieldsTest, TheRangeRuleDecides) {
    const FieldCase c = GetParam();
    EXPECT_EQ(accept(c.thousands, c.ms, c.timer), c.accepted);
    if (c.accepted) {
        EXPECT_TRUE(ui.boxes().empty());
        // The stored text can be compared with the typed one because the accepted cases use plain
        // numbers without leading zeros.
        EXPECT_EQ(stored("tick_interval"), c.thousands);
    } else {
        ASSERT_EQ(ui.boxes().size(), 1u);
        EXPECT_EQ(ui.boxes()[0].caption, "Configuration Entry(s) Invalid");
        EXPECT_EQ(ui.boxes()[0].text, "Polling intervals must be in the range of 1 to 65535!");
        EXPECT_EQ(ui.boxes()[0].icon, ui::Icon::Stop);
        EXPECT_EQ(stored("tick_interval"), std::nullopt);  // nothing stored
        EXPECT_EQ(engine.settings().loopCount, 20000u);
    }
}

// The thousands are checked with the timer on or off, the interval only when the timer is wanted:
// "0" thousands is refused with the timer off, while "abc" milliseconds passes. For both fields
// 65535 is the last value accepted and 65536 the first one refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigureFieldsTest,
    ::testing::Values(FieldCase{"10", "0", false, true},      // 0 ms accepted with the timer off
                      FieldCase{"10", "0", true, false},      // refused with it on
                      FieldCase{"10", "65536", true, false},  // above 16 bits
                      FieldCase{"10", "65535", true, true}, FieldCase{"0", "100", false, false},
                      FieldCase{"65536", "100", false, false},
                      FieldCase{"65535", "100", false, true},
                      FieldCase{"1x", "100", false, false},  // not a number
                      FieldCase{"", "100", false, false},
                      FieldCase{"99999999999", "100", false, false},
                      FieldCase{"10", "abc", false, true}));

TEST_F(ConfigureDialogTest, ARefusedOkLeavesTheTimerStoppedAndLoopCountingPolls) {
    ASSERT_TRUE(accept("3", "100", true));
    ASSERT_TRUE(engine.timerRunning());
    // The running timer is stopped even though the form is then refused, and it is not started
    // again. The settings of the first OK stay in force, so 3 thousands means the 3000th loop pass
    // polls, counted from 0 because no tick was made while the timer ran.
    EXPECT_FALSE(accept("3", "0", true));
    EXPECT_FALSE(engine.timerRunning());
    engine.passes(3000);
    EXPECT_EQ(target.polls, 1);
}

TEST(PelloSettingsTest, UnusableStoredValuesFallBackToTheDefaults) {
    testsupport::TempRoot root;
    // A stored count is limited by the 32-bit product and not by the form's 65535: 4294967 * 1000
    // = 4294967000 still fits below 4294967295, while 4294968000 does not. The interval must fit
    // 16 bits and be at least 1.
    const struct {
        const char *thousands;
        const char *ms;
        PollingSettings expected;
    } cases[] = {
        {"0", "0", PollingSettings{20000, 2000, 0}},
        {"4294968", "65536", PollingSettings{20000, 2000, 0}},  // the thousandfold overflows
        {"4294967", "65535", PollingSettings{4294967000u, 65535, 0}},
        {"-5", "-1", PollingSettings{20000, 2000, 0}},
        {"many", "", PollingSettings{20000, 2000, 0}},
        {"15", "300", PollingSettings{15000, 300, 0}},
    };
    for (const auto &c : cases) {
        // Each row overwrites both keys in the one shared root, so no row sees values left by the
        // row before.
        platform::profile::writeString("Polling", "tick_interval", c.thousands, kIniFile);
        platform::profile::writeString("Polling", "tick_interval_ms", c.ms, kIniFile);
        EXPECT_EQ(PelloSettings().readPolling(), c.expected) << c.thousands << " " << c.ms;
    }
}

TEST(PelloSettingsTest, MissingFileGivesTheDefaultsAndAutoArrangeIsWrittenAsANumber) {
    testsupport::TempRoot root;
    PelloSettings settings;
    EXPECT_EQ(settings.readPolling(), PollingSettings{});
    EXPECT_EQ(settings.readAutoArrangeOnResize(), 0u);
    EXPECT_FALSE(settings.readActivateTraceOnStartup());
    settings.writeAutoArrangeOnResize(1);
    EXPECT_EQ(platform::profile::findString("Options", "auto_arrange_on_resize", kIniFile), "1");
    // A stored "2" also switches the trace on, so the reader must not compare with 1.
    platform::profile::writeString("Trace", "activate_trace_on_startup", "2", kIniFile);
    EXPECT_TRUE(settings.readActivateTraceOnStartup());
}

}  // namespace
}  // namespace kova::pello
