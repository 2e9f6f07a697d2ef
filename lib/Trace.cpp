/*
 * Records trace lines, two status texts and a call count in one shared state and mirrors them in a
 * window through hook callbacks. Updates change the state and copy the window reference under the
 * lock, then call the hook after releasing it, so a callback that re-enters this code does not
 * find the lock held. Without an owner, lines and status texts are dropped, while control calls
 * are still counted.
 */
#include "lib/Trace.h"

#include "lib/Format.h"
#include "lib/TraceState.h"

namespace kova::vexa {

TraceState &traceState() {
    static TraceState state;
    return state;
}

void TraceLine(std::string_view text) {
    TraceState &s = traceState();
    std::optional<TraceWindowRef> window;
    bool dropFirst = false;
    int32_t selected = 0;
    // A string_view need not end in a null, which the text handed to the hook must.
    const std::string line(text);
    {
        std::lock_guard lock(s.lock);
        if (s.owner == 0) {
            return;
        }
        // The list holds at most 499 lines: the 500th pushes the oldest out.
        if (++s.lineCount >= VEXA_TRACE_MAX_LINES + 1) {
            dropFirst = true;
            --s.lineCount;
            if (!s.lines.empty()) {
                s.lines.pop_front();
            }
        }
        s.lines.push_back(line);
        selected = static_cast<int32_t>(s.lineCount) - 1;
        window = s.window;
    }
    if (window) {
        const VEXAWindowHook &hook = window->hook;
        void *list = window->handles.list;
        if (dropFirst) {
            hook.deleteLine(hook.context, list, 0);
        }
        hook.addLine(hook.context, list, line.c_str());
        hook.selectLine(hook.context, list, selected);
    }
}

void TraceStatus(std::string_view text) {
    TraceState &s = traceState();
    std::optional<TraceWindowRef> window;
    const std::string status(text);
    {
        std::lock_guard lock(s.lock);
        if (s.owner == 0) {
            return;
        }
        s.firstStatus = status;
        window = s.window;
    }
    if (window) {
        window->hook.setText(window->hook.context, window->handles.firstStatus, status.c_str());
    }
}

void CountControlCall() {
    TraceState &s = traceState();
    std::optional<TraceWindowRef> window;
    std::string status;
    {
        std::lock_guard lock(s.lock);
        // Counted ahead of the owner check, so calls made without an owner still add to the
        // number.
        ++s.callCounter;
        if (s.owner == 0) {
            return;
        }
        status = format("VEXAControl calls: %lu", static_cast<unsigned long>(s.callCounter));
        s.secondStatus = status;
        window = s.window;
    }
    if (window) {
        window->hook.setText(window->hook.context, window->handles.secondStatus, status.c_str());
    }
}

bool traceRegistered() {
    TraceState &s = traceState();
    std::lock_guard lock(s.lock);
    return s.owner != 0;
}

void clearTraceState() {
    TraceState &s = traceState();
    std::lock_guard lock(s.lock);
    s.clearRegistration();
    s.callCounter = 0;
}

void destroyTraceWindow() {
    TraceState &s = traceState();
    std::optional<TraceWindowRef> window;
    {
        std::lock_guard lock(s.lock);
        window = s.window;
        // Taken out under the lock, so of two concurrent calls only one destroys the window; owner
        // and lines stay.
        s.window.reset();
    }
    if (window) {
        window->hook.destroyWindow(window->hook.context, window->handles.main);
    }
}

bool showTimeoutBox(std::string_view caption, std::string_view text) {
    TraceState &s = traceState();
    std::optional<VEXAWindowHook> hook;
    {
        std::lock_guard lock(s.lock);
        // Copied so that the box runs without the lock and other threads can go on tracing while
        // it is open.
        hook = s.hook;
    }
    if (!hook) {
        return false;
    }
    const std::string c(caption), t(text);
    hook->messageBox(hook->context, c.c_str(), t.c_str());
    return true;
}

TraceSnapshot traceSnapshot() {
    TraceState &s = traceState();
    std::lock_guard lock(s.lock);
    // Filled under one lock, so all fields belong to the same moment.
    TraceSnapshot snap;
    snap.owner = s.owner;
    snap.notifyWindow = s.notifyWindow;
    snap.notifyMessage = s.notifyMessage;
    snap.hasWindow = s.window.has_value();
    if (s.window) {
        snap.window = s.window->handles;
    }
    snap.lineCount = s.lineCount;
    snap.lines = s.lines;
    snap.firstStatus = s.firstStatus;
    snap.secondStatus = s.secondStatus;
    snap.callCounter = s.callCounter;
    return snap;
}

}  // namespace kova::vexa
