#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "lib/include/vexa32mc.h"

// The command trace: the library's model of the "VEXA Supervisor" window (owner, notify
// target, lines, status lines, call counter) and the window itself, drawn through the
// window-system hook a GUI program installs. Everything is per process.
namespace kova::vexa {

// Internal trace calls of the other calls. All three change nothing visible while no trace
// owner is registered; CountControlCall counts every call.
void TraceLine(std::string_view text);
void TraceStatus(std::string_view text);
void CountControlCall();

// True while a trace owner is registered.
bool traceRegistered();

// Library load: owner 0, no window, no lines, call counter 0. The hook stays installed.
void clearTraceState();

// VEXACleanup: destroys the trace window, if any, without ending the registration.
void destroyTraceWindow();

// Shows the mailbox timeout box through the hook; false when no hook is installed.
bool showTimeoutBox(std::string_view caption, std::string_view text);

// The window's layout for a caption height.
VEXATraceLayout traceLayout(int32_t captionHeight);

// The caption height a hook reports, or the default when the window system has none.
int32_t captionHeightOf(const VEXAWindowHook &hook);

// What the model holds, for tests and diagnostics.
struct TraceSnapshot {
    uint32_t owner = 0;
    void *notifyWindow = nullptr;
    uint32_t notifyMessage = 0;
    bool hasWindow = false;
    VEXATraceWindow window{};
    uint32_t lineCount = 0;
    std::deque<std::string> lines;
    std::string firstStatus;
    std::string secondStatus;
    uint32_t callCounter = 0;
};
TraceSnapshot traceSnapshot();

}  // namespace kova::vexa
