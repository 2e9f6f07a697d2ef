#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "lib/include/vexa32mc.h"

namespace kova::vexa {

// A trace window that exists: its handles and the hook that made it, which draws it until
// it is destroyed.
struct TraceWindowRef {
    VEXAWindowHook hook{};
    VEXATraceWindow handles{};
};

// The trace state of the process. `lock` guards every field; the hook is never called with
// it held, so the hook may wait for its window thread while that thread is inside
// MainWndProc.
struct TraceState {
    std::mutex lock;
    std::optional<VEXAWindowHook> hook;  // installed by VEXAInstallWindowHook; kept at load

    uint32_t owner = 0;
    void *notifyWindow = nullptr;
    uint32_t notifyMessage = 0;
    std::optional<TraceWindowRef> window;
    uint32_t lineCount = 0;
    std::deque<std::string> lines;  // the list's lines, as the window shows them
    std::string firstStatus;
    std::string secondStatus;
    uint32_t callCounter = 0;

    // Owner 0, no window, no lines (the window's texts with it).
    void clearRegistration() {
        owner = 0;
        notifyWindow = nullptr;
        notifyMessage = 0;
        window.reset();
        lineCount = 0;
        lines.clear();
        firstStatus.clear();
        secondStatus.clear();
    }
};

TraceState &traceState();

}  // namespace kova::vexa
