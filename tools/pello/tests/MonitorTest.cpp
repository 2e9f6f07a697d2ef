/*
 * Runs the monitor against the fakes from create and start, through views, polling and menu
 * switches, to shutdown. The MonitorTest cases begin on a card the fixture has already registered.
 * The MonitorStartTest cases write the profile first and then call create and start themselves,
 * because the settings take effect during those calls. Much of the checking is done on the ordered
 * call lists the fakes keep, which also show calls that must not happen.
 */
#include <gtest/gtest.h>

#include "platform/Profile.h"
#include "tools/pello/tests/MonitorFixture.h"

namespace kova::pello {
namespace {

using testing::FakeTimer;
using testing::FakeToolCards;
using testing::FakeTrace;
using testing::MonitorFixture;

using MonitorTest = MonitorFixture;

TEST_F(MonitorTest, StartsOnTheCommandLinesCardAndShutsDownInOrder) {
    EXPECT_EQ(monitor.title(), "The PELLOitor (Card 2)");
    EXPECT_FALSE(monitor.engine().ending());
    EXPECT_FALSE(monitor.engine().timerRunning());  // use_system_timer is 0
    monitor.openAll();
    monitor.shutdown();
    monitor.shutdown();  // once only
    EXPECT_EQ(cards.calls,
              (std::vector<std::string>{"setup", "register 2", "deregister 2", "cleanup"}));
    EXPECT_TRUE(monitor.engine().ending());
    EXPECT_TRUE(monitor.views().inOrder().empty());
}

TEST_F(MonitorTest, OpeningAnOpenViewBringsItForwardAndNeverMakesASecondCopy) {
    EXPECT_FALSE(monitor.views().checked(viewid::kModemStatus));
    EXPECT_EQ(monitor.openView(viewid::kModemStatus), ViewRegistry::Opened::Created);
    // The pointer is kept to prove identity: the same address after the second openView means the
    // view was neither replaced nor doubled.
    View *first = monitor.views().find(viewid::kModemStatus);
    EXPECT_TRUE(monitor.views().checked(viewid::kModemStatus));
    // Minimised on purpose, so that bringing the view forward can be seen to restore it as well.
    first->setMinimized(true);
    EXPECT_EQ(monitor.openView(viewid::kModemStatus), ViewRegistry::Opened::BroughtForward);
    EXPECT_EQ(monitor.views().find(viewid::kModemStatus), first);
    EXPECT_FALSE(first->minimized());
    EXPECT_EQ(monitor.views().inOrder().size(), 1u);
    monitor.closeView(viewid::kModemStatus);
    EXPECT_FALSE(monitor.views().checked(viewid::kModemStatus));
    EXPECT_EQ(monitor.openView(viewid::kModemStatus), ViewRegistry::Opened::Created);
    EXPECT_EQ(monitor.openView(menuid::kExit), ViewRegistry::Opened::NotAView);
}

TEST_F(MonitorTest, OpenAllOpensTheFivePointToPointViewsInOrderAndEachTickReachesThem) {
    monitor.openView(viewid::kStationList);
    monitor.openAll();
    std::vector<uint16_t> ids;
    for (View *view : monitor.views().inOrder()) {
        ids.push_back(view->menuId());
    }
    // The station list, 111, was opened by hand and keeps its first place; openAll appends its
    // five views behind it. The commands below come in the same order, with 0x23 from the station
    // list, so a tick serves the views in the order they were opened.
    EXPECT_EQ(ids, (std::vector<uint16_t>{111, 102, 105, 108, 110, 112}));
    monitor.engine().pollNow();
    EXPECT_EQ(commandsSent(), (std::vector<uint8_t>{0x23, 0x06, 0x07, 0x09, 0x11, 0x0B}));
}

TEST_F(MonitorTest, MinimizeAllMinimisesEveryViewOnly) {
    monitor.openAll();
    monitor.views().minimizeAll();
    for (View *view : monitor.views().inOrder()) {
        EXPECT_TRUE(view->minimized()) << view->kind().caption;
    }
    // The count shows that minimising closes nothing, and that the loop above did not pass merely
    // because the list was empty.
    EXPECT_EQ(monitor.views().inOrder().size(), 5u);
}

TEST_F(MonitorTest, PollNowUpdatesTheViewsWhileSuspendedLoopCountsDoNot) {
    monitor.openView(viewid::kLinkStatus);
    monitor.toggleSuspended();
    // With the default loop count of 20000 this would make 50 polls if the engine were not
    // suspended.
    monitor.engine().passes(1000000);
    EXPECT_TRUE(cards.sent.empty());
    monitor.engine().pollNow();
    EXPECT_EQ(cards.sent.size(), 1u);
}

TEST_F(MonitorTest, TheTraceSwitchStartsAndEndsTheTraceWithTheProgramsOwner) {
    EXPECT_FALSE(monitor.traceChecked());
    monitor.toggleTrace();
    EXPECT_TRUE(monitor.traceChecked());
    monitor.toggleTrace();
    EXPECT_FALSE(monitor.traceChecked());
    monitor.toggleTrace();
    // The fake drops its owner without telling the monitor, so traceChecked can be right only if
    // it asks the library each time. A flag kept by toggleTrace would still say true here.
    trace.closedByUser();  // the window's own close: the check mark follows the library
    EXPECT_FALSE(monitor.traceChecked());
    EXPECT_EQ(trace.calls,
              (std::vector<std::string>{"register 77 16388", "terminate 77", "register 77 16388"}));
}

TEST_F(MonitorTest, AutoArrangeTogglesAndIsWritten) {
    EXPECT_FALSE(monitor.autoArrange());
    monitor.toggleAutoArrange();
    EXPECT_TRUE(monitor.autoArrange());
    // The profile is checked after each toggle, without a shutdown in between: the value is
    // written at once.
    EXPECT_EQ(platform::profile::findString("Options", "auto_arrange_on_resize", kIniFile), "1");
    monitor.toggleAutoArrange();
    EXPECT_EQ(platform::profile::findString("Options", "auto_arrange_on_resize", kIniFile), "0");
}

TEST_F(MonitorTest, AboutShowsTheInformationBox) {
    monitor.about();
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].caption, "About The PELLOitor v1.0nt");
    EXPECT_EQ(ui.boxes()[0].icon, ui::Icon::Information);
    // Only the first line of the text is compared. If there were no line break, find would return
    // npos and substr would give the whole text.
    EXPECT_EQ(ui.boxes()[0].text.substr(0, ui.boxes()[0].text.find('\n')),
              "PELLO for NT - Monitor for BSCV2");
}

// Start-up with settings of its own, outside the fixture.
class MonitorStartTest : public ::testing::Test {
  protected:
    testsupport::TempRoot root;
    FakeToolCards cards;
    FakeTrace trace;
    FakeTimer timer;
    ui::ScriptedUi ui;
    Monitor monitor{cards, trace, timer, ui};
};

TEST_F(MonitorStartTest, TheTraceOpensBeforeSetupAndTheTimerAfterTheCard) {
    platform::profile::writeString("Trace", "activate_trace_on_startup", "1", kIniFile);
    platform::profile::writeString("Polling", "use_system_timer", "1", kIniFile);
    platform::profile::writeString("Polling", "tick_interval_ms", "750", kIniFile);
    monitor.create(9, nullptr);
    EXPECT_TRUE(trace.isDebugRegistered());
    // At this point create has opened the trace but has not touched the cards; setup and
    // registration belong to start. The timer is then requested within start, with the stored 750
    // ms.
    EXPECT_TRUE(cards.calls.empty());
    ASSERT_EQ(monitor.start(""), cardselect::CardSession::StartUp::Registered);
    EXPECT_TRUE(monitor.engine().timerRunning());
    EXPECT_EQ(timer.calls, (std::vector<std::string>{"start 750"}));
    monitor.shutdown();
    EXPECT_EQ(timer.calls, (std::vector<std::string>{"start 750", "stop"}));
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"register 9 16388", "terminate 9"}));
}

TEST_F(MonitorStartTest, ARefusedTimerAtStartUpWarnsOnceAndTheLoopPolls) {
    platform::profile::writeString("Polling", "use_system_timer", "1", kIniFile);
    timer.available = false;
    monitor.create(9, nullptr);
    // A refused timer is not fatal: start still reports the card as registered.
    ASSERT_EQ(monitor.start(""), cardselect::CardSession::StartUp::Registered);
    EXPECT_EQ(ui.captions(), (std::vector<std::string>{"Resource Unavailable (Non-Fatal)"}));
    monitor.openView(viewid::kLinkStatus);
    // Asking the engine for the distance keeps the test independent of the loop count and of ticks
    // already made. The box count below shows that falling back to loop counting does not warn
    // again.
    monitor.engine().passes(monitor.engine().passesToNextPoll());
    EXPECT_EQ(cards.sent.size(), 1u);
    EXPECT_EQ(ui.boxes().size(), 1u);
}

TEST_F(MonitorStartTest, ARefusedCardEndsTheStartWithoutTimerOrPolling) {
    platform::profile::writeString("Polling", "use_system_timer", "1", kIniFile);
    platform::profile::writeString("Hardware", "default_card_number", "20", kIniFile);
    monitor.create(9, nullptr);
    EXPECT_EQ(monitor.start(""), cardselect::CardSession::StartUp::RegisterFailed);
    EXPECT_EQ(ui.captions(), (std::vector<std::string>{"PELLO FATAL ERROR"}));
    EXPECT_TRUE(timer.calls.empty());
    // Five times the default loop count of 20000, yet no poll may be made, since there is no
    // registered card to send to.
    monitor.engine().passes(100000);
    EXPECT_EQ(monitor.engine().polls(), 0u);
    monitor.shutdown();
    // The list ends with the refused registration: after a failed start, shutdown adds neither a
    // deregister nor a cleanup.
    EXPECT_EQ(cards.calls, (std::vector<std::string>{"setup", "register 20"}));
}

}  // namespace
}  // namespace kova::pello
