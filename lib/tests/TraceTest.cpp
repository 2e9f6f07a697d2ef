// The command trace: registration and its end, the 499-line list, CLEAR, closing the window,
// the layout, and the window-system hook.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "lib/Trace.h"
#include "lib/include/vexa32mc.h"
#include "lib/tests/LibraryFixture.h"

namespace kova::vexa::testing {
namespace {

using ::testing::ElementsAre;

// The hook goes in after the base constructor has loaded the library, so every test here can
// register a trace with a window unless it removes the hook or makes creation fail.
class VexaTrace : public LibraryTest {
  protected:
    VexaTrace() { installHook(); }

    // Reads a new snapshot on each call, because every registration that succeeds makes another
    // window.
    uintptr_t mainHandle() { return reinterpret_cast<uintptr_t>(traceSnapshot().window.main); }
};

TEST_F(VexaTrace, RegisterCreatesTheMinimisedWindowAndTracesItsFirstLine) {
    int notifyTarget = 0;
    EXPECT_EQ(VEXAIsDebugRegistered(), 0);
    EXPECT_EQ(VEXARegisterDebug(5, &notifyTarget, 0x4004), 1);
    EXPECT_EQ(VEXAIsDebugRegistered(), 1);
    ASSERT_EQ(hook_.windows.size(), 1u);
    EXPECT_THAT(hook_.windows[0]->list, ElementsAre("Trace Initiated..."));
    // The selection is a zero-based index, so 0 is the first line.
    EXPECT_EQ(hook_.windows[0]->selected, 0);
    const VEXATraceLayout &layout = hook_.windows[0]->layout;
    EXPECT_STREQ(layout.main.className, "VEXAClass");
    EXPECT_STREQ(layout.main.text, "VEXA Supervisor");
    EXPECT_STREQ(layout.clearButton.text, "CLEAR");
    EXPECT_STREQ(layout.list.className, "LISTBOX");
    // A second registration is refused, whoever asks.
    EXPECT_EQ(VEXARegisterDebug(6, nullptr, 1), 0);
    EXPECT_EQ(hook_.windows.size(), 1u);
}

// The three results of ending a trace: 1 when another owner asks, which changes nothing, 0 when
// the owner itself does, and 2 when no trace is registered.
TEST_F(VexaTrace, TerminateByOwnerOtherOwnerAndNoOwner) {
    ASSERT_EQ(VEXARegisterDebug(5, nullptr, 0x4004), 1);
    EXPECT_EQ(VEXATerminateDebug(6), 1);
    EXPECT_EQ(VEXAIsDebugRegistered(), 1);
    EXPECT_FALSE(hook_.windows[0]->destroyed);
    EXPECT_EQ(VEXATerminateDebug(5), 0);
    EXPECT_EQ(VEXAIsDebugRegistered(), 0);
    EXPECT_TRUE(hook_.windows[0]->destroyed);
    EXPECT_TRUE(hook_.sent.empty());  // the owner ended it: no notification
    EXPECT_EQ(VEXATerminateDebug(5), 2);
}

// Owner 0 counts as no owner. The library still sees no registration after the first call, so the
// second one is not refused and creates another window.
TEST_F(VexaTrace, OwnerZeroCreatesWindowsButRegistersNothing) {
    EXPECT_EQ(VEXARegisterDebug(0, nullptr, 0), 1);
    EXPECT_EQ(VEXAIsDebugRegistered(), 0);
    EXPECT_EQ(VEXARegisterDebug(0, nullptr, 0), 1);
    EXPECT_EQ(hook_.windows.size(), 2u);
    // With no owner, nothing is traced, not even the first line.
    EXPECT_TRUE(hook_.windows[0]->list.empty());
    EXPECT_TRUE(hook_.windows[1]->list.empty());
    // Owner 0 is not matched against the absent owner: the answer is 2, nothing registered, and
    // not 0.
    EXPECT_EQ(VEXATerminateDebug(0), 2);
}

TEST_F(VexaTrace, SixHundredLinesLeaveTheNewest499WithTheNewestSelected) {
    ASSERT_EQ(VEXARegisterDebug(5, nullptr, 0), 1);
    for (int i = 1; i < 600; ++i) {  // 599 lines after "Trace Initiated..."
        TraceLine("line " + std::to_string(i));
    }
    const FakeHook::Window &w = *hook_.windows[0];
    ASSERT_EQ(w.list.size(), 499u);
    EXPECT_EQ(w.list.front(), "line 101");
    EXPECT_EQ(w.list.back(), "line 599");
    EXPECT_EQ(w.selected, 498);
    // The library's own copy of the lines must be trimmed in step with the window's list.
    auto snap = traceSnapshot();
    EXPECT_EQ(snap.lineCount, 499u);
    EXPECT_EQ(snap.lines.front(), "line 101");
}

TEST_F(VexaTrace, ClearEmptiesTheListAndTheNextLineIsLineOneAgain) {
    ASSERT_EQ(VEXARegisterDebug(5, nullptr, 0), 1);
    TraceLine("a");
    TraceLine("b");
    auto window = traceSnapshot().window;
    // The message carries the control's id and the button's handle, and 0 means it was handled.
    // Both the window's list and the library's own count must be emptied, or the next line would
    // be selected at the wrong index.
    EXPECT_EQ(MainWndProc(reinterpret_cast<uintptr_t>(window.main), VEXA_WM_COMMAND,
                          VEXA_TRACE_CLEAR_ID, reinterpret_cast<intptr_t>(window.clearButton)),
              0);
    EXPECT_TRUE(hook_.windows[0]->list.empty());
    EXPECT_EQ(traceSnapshot().lineCount, 0u);
    TraceLine("c");
    EXPECT_THAT(hook_.windows[0]->list, ElementsAre("c"));
    EXPECT_EQ(hook_.windows[0]->selected, 0);
}

TEST_F(VexaTrace, CommandFromAnotherControlGoesToDefaultHandling) {
    ASSERT_EQ(VEXARegisterDebug(5, nullptr, 0), 1);
    auto window = traceSnapshot().window;
    // A handled command returns 0, as CLEAR does; 77 marks the default handling here. The list
    // keeping its line shows that nothing was cleared.
    EXPECT_EQ(MainWndProc(reinterpret_cast<uintptr_t>(window.main), VEXA_WM_COMMAND, 4,
                          reinterpret_cast<intptr_t>(window.list)),
              77);
    EXPECT_THAT(hook_.windows[0]->list, ElementsAre("Trace Initiated..."));
    EXPECT_EQ(MainWndProc(reinterpret_cast<uintptr_t>(window.main), 0x0005, 0, 0), 77);
}

TEST_F(VexaTrace, ClosingTheWindowNotifiesTheOwnerOnceAndEndsTheTrace) {
    int notifyTarget = 0;
    ASSERT_EQ(VEXARegisterDebug(5, &notifyTarget, 0x4004), 1);
    EXPECT_EQ(MainWndProc(mainHandle(), VEXA_WM_CLOSE, 0, 0), 0);
    ASSERT_EQ(hook_.sent.size(), 1u);
    // The address of a local int stands in for a window handle; this test only compares it.
    EXPECT_EQ(hook_.sent[0].window, &notifyTarget);
    EXPECT_EQ(hook_.sent[0].message, 0x4004u);
    EXPECT_EQ(hook_.sent[0].wparam, 0u);
    EXPECT_EQ(hook_.sent[0].lparam, 0);
    // The owner handling the notification already sees the trace ended.
    EXPECT_FALSE(hook_.sent[0].registeredDuringCall);
    EXPECT_EQ(VEXAIsDebugRegistered(), 0);
    EXPECT_TRUE(hook_.windows[0]->destroyed);
    // Closing has already removed the owner, so its own late call finds nothing to end.
    EXPECT_EQ(VEXATerminateDebug(5), 2);
    EXPECT_EQ(VEXARegisterDebug(7, nullptr, 0), 1);  // a new trace can start
}

// Registration records the owner first and creates the window second. When the second step fails
// the call returns 0 but the owner remains, so a repeat is refused too until VEXATerminateDebug
// frees the place.
TEST_F(VexaTrace, WithoutHookRegistrationFailsButTheOwnerStays) {
    VEXAInstallWindowHook(nullptr);
    EXPECT_EQ(VEXARegisterDebug(5, nullptr, 0), 0);
    EXPECT_EQ(VEXAIsDebugRegistered(), 1);
    EXPECT_EQ(VEXARegisterDebug(5, nullptr, 0), 0);
    EXPECT_EQ(VEXATerminateDebug(5), 0);
    EXPECT_EQ(VEXAIsDebugRegistered(), 0);
}

// The same half-done registration as without a hook, this time because the hook's own creation
// fails.
TEST_F(VexaTrace, FailedWindowCreationKeepsTheOwner) {
    hook_.failCreate = true;
    EXPECT_EQ(VEXARegisterDebug(5, nullptr, 0), 0);
    EXPECT_EQ(VEXAIsDebugRegistered(), 1);
    // Lines still go to the model, there is just no window to show them.
    TraceLine("x");
    // "Trace Initiated..." is absent: it is traced only when the window was created.
    EXPECT_THAT(traceSnapshot().lines, ElementsAre("x"));
}

TEST_F(VexaTrace, CleanupDestroysTheWindowButKeepsTheRegistration) {
    ASSERT_EQ(VEXARegisterDebug(5, nullptr, 0), 1);
    EXPECT_EQ(VEXACleanup(), 1);
    EXPECT_TRUE(hook_.windows[0]->destroyed);
    EXPECT_EQ(VEXAIsDebugRegistered(), 1);
    // Cleanup took only the window. The owner is still recorded, so even that owner cannot
    // register again before terminating.
    EXPECT_EQ(VEXARegisterDebug(5, nullptr, 0), 0);
    EXPECT_EQ(VEXATerminateDebug(5), 0);
    EXPECT_EQ(hook_.calls.back(), "destroy");  // the one from cleanup; none for no window
    EXPECT_EQ(std::count(hook_.calls.begin(), hook_.calls.end(), "destroy"), 1);
}

TEST_F(VexaTrace, LibraryLoadClearsTheTraceState) {
    ASSERT_EQ(VEXARegisterDebug(5, nullptr, 0), 1);
    reload();
    EXPECT_EQ(VEXAIsDebugRegistered(), 0);
    EXPECT_EQ(traceSnapshot().callCounter, 0u);
}

// Control calls are counted with or without an owner, while status text is dropped when there is
// none. One call before registration and one after it therefore show as 2, and "before" never
// appears.
TEST_F(VexaTrace, StatusLinesOnlyWhileRegistered) {
    TraceStatus("before");
    CountControlCall();
    ASSERT_EQ(VEXARegisterDebug(5, nullptr, 0), 1);
    EXPECT_EQ(hook_.windows[0]->firstStatus, "");
    CountControlCall();
    TraceStatus("now");
    EXPECT_EQ(hook_.windows[0]->firstStatus, "now");
    EXPECT_EQ(hook_.windows[0]->secondStatus, "VEXAControl calls: 2");
}

// The hook may call into the library while it draws (a window thread handling a message
// while the caller waits): the library holds no lock of its own across hook calls.
TEST_F(VexaTrace, HookMayCallIntoTheLibraryWhileItDraws) {
    ASSERT_EQ(VEXARegisterDebug(5, nullptr, 0), 1);
    std::vector<int> seen;
    // Set after registration, so window creation and the first line add nothing to seen.
    hook_.reenter = [&seen] {
        seen.push_back(VEXAIsDebugRegistered());
        MainWndProc(0, 0x0005, 0, 0);  // some other message to some window
    };
    TraceLine("x");
    CountControlCall();
    TraceStatus("y");
    // The callback ran four times over the three calls, and each time the trace was still
    // registered. A lock held across a hook call could hang the test here.
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 1, 1}));
    EXPECT_THAT(hook_.windows[0]->list, ElementsAre("Trace Initiated...", "x"));
}

// Expected values for a caption height h. In the cases below the button is 2h high, the status
// lines start at 2h + 4 and 3h + 4, and the list starts at 4.5h and is 10h high. The window is
// 15.5h high: 18 gives 279. Controls are 20h wide but at least 400, and the window is 2 wider: 18
// gives 360, so 400 and 402, while 24 gives 480 and 482.
struct LayoutCase {
    int32_t captionHeight;
    int32_t width, height;
    int32_t buttonHeight, firstStatusY, secondStatusY, listY, controlWidth, listHeight;
};

// The name under which a case is listed: its caption height.
void PrintTo(const LayoutCase &c, std::ostream *out) {
    *out << "caption " << c.captionHeight;
}

// Not based on LibraryTest: the layout is computed from the caption height alone, so no library
// load or hook is needed.
class VexaTraceLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(VexaTraceLayout, WindowAndControlsScaleWithTheCaptionHeight) {
    const LayoutCase &c = GetParam();
    VEXATraceLayout layout = traceLayout(c.captionHeight);
    EXPECT_EQ(layout.main.rect.width, c.width);
    EXPECT_EQ(layout.main.rect.height, c.height);
    EXPECT_EQ(layout.main.rect.x, VEXA_USE_DEFAULT);
    EXPECT_EQ(layout.main.rect.y, 200);
    // The button's position and width stay fixed; only its height scales.
    EXPECT_EQ(layout.clearButton.rect.x, 2);
    EXPECT_EQ(layout.clearButton.rect.y, 2);
    EXPECT_EQ(layout.clearButton.rect.width, 100);
    EXPECT_EQ(layout.clearButton.rect.height, c.buttonHeight);
    EXPECT_EQ(layout.firstStatus.rect.y, c.firstStatusY);
    EXPECT_EQ(layout.secondStatus.rect.y, c.secondStatusY);
    EXPECT_EQ(layout.list.rect.y, c.listY);
    EXPECT_EQ(layout.firstStatus.rect.width, c.controlWidth);
    EXPECT_EQ(layout.firstStatus.rect.height, c.captionHeight);
    EXPECT_EQ(layout.list.rect.width, c.controlWidth);
    EXPECT_EQ(layout.list.rect.height, c.listHeight);
    EXPECT_EQ(layout.list.id, VEXA_TRACE_LIST_ID);
    EXPECT_EQ(layout.secondStatus.id, VEXA_TRACE_SECOND_STATUS_ID);
}

// At 20 the scaled width, 20 * 20, just equals the 400 minimum, so the cases lie below, at and
// above the point where widths start to grow.
INSTANTIATE_TEST_SUITE_P(CaptionHeights, VexaTraceLayout,
                         ::testing::Values(LayoutCase{18, 402, 279, 36, 40, 58, 81, 400, 180},
                                           LayoutCase{20, 402, 310, 40, 44, 64, 90, 400, 200},
                                           LayoutCase{24, 482, 372, 48, 52, 76, 108, 480, 240}));

TEST_F(VexaTrace, CaptionHeightComesFromTheHookOrTheDefault) {
    hook_.captionHeight = 24;
    ASSERT_EQ(VEXARegisterDebug(5, nullptr, 0), 1);
    EXPECT_EQ(hook_.windows[0]->layout.main.rect.width, 482);
    ASSERT_EQ(VEXATerminateDebug(5), 0);

    // A window system without the metric gets the default, 18.
    hook_.captionHeight = 0;
    ASSERT_EQ(VEXARegisterDebug(5, nullptr, 0), 1);
    // Index 1, because the fake keeps the destroyed first window in its list.
    EXPECT_EQ(hook_.windows[1]->layout.captionHeight, VEXA_DEFAULT_CAPTION_HEIGHT);
    EXPECT_EQ(hook_.windows[1]->layout.main.rect.height, 279);
}

TEST_F(VexaTrace, IncompleteHookIsRefusedAndRemovingTheHookDestroysTheWindow) {
    VEXAWindowHook partial = hook_.hook();
    partial.addLine = nullptr;
    // A refused hook returns 0 and must leave the installed one untouched; the registration below
    // would fail otherwise.
    EXPECT_EQ(VEXAInstallWindowHook(&partial), 0);
    VEXAWindowHook otherVersion = hook_.hook();
    otherVersion.version = 2;
    EXPECT_EQ(VEXAInstallWindowHook(&otherVersion), 0);
    // The earlier hook is still the one in use.
    ASSERT_EQ(VEXARegisterDebug(5, nullptr, 0), 1);
    // Null is a valid request to remove the hook, hence 1. The window goes with it, but the owner
    // stays registered, as after cleanup.
    EXPECT_EQ(VEXAInstallWindowHook(nullptr), 1);
    EXPECT_TRUE(hook_.windows[0]->destroyed);
    EXPECT_EQ(VEXAIsDebugRegistered(), 1);
}

}  // namespace
}  // namespace kova::vexa::testing
