// The exported calls of the command trace: registering and ending a trace, the window's
// procedure, and the window-system hook.

#include "lib/Guard.h"
#include "lib/Library.h"
#include "lib/Trace.h"
#include "lib/TraceState.h"
#include "lib/include/vexa32mc.h"

using namespace kova::vexa;

namespace {

// Runs the process's single command trace from registration to its end, which comes from the
// owner's call or from a close message. Functions copy what they need out of the shared trace
// state under its lock, release it, and only then call the window hook, since the window thread
// may enter MainWndProc while the hook waits. The exported calls at the end are thin entries to
// the functions above them.
bool completeHook(const VEXAWindowHook &hook) {
    // captionHeight and defaultWindowProc may be null: captionHeightOf and windowProc test them
    // before calling.
    return hook.version == VEXA_WINDOW_HOOK_VERSION && hook.createTraceWindow && hook.setText &&
           hook.addLine && hook.deleteLine && hook.selectLine && hook.resetList &&
           hook.destroyWindow && hook.messageBox && hook.sendMessage;
}

uint8_t registerDebug(uint32_t owner, void *notifyWindow, uint32_t notifyMessage) {
    TraceState &s = traceState();
    std::optional<VEXAWindowHook> hook;
    {
        std::lock_guard lock(s.lock);
        // Owner 0 means no trace, so a second registration is refused even for the same owner, and
        // the first stays unchanged.
        if (s.owner != 0) {
            return 0;
        }
        // A nonzero owner is claimed in the same locked block as the test, so a second caller is
        // refused while the window is still being created without the lock.
        s.owner = owner;
        s.notifyWindow = notifyWindow;
        s.notifyMessage = notifyMessage;
        s.lineCount = 0;
        s.lines.clear();
        s.firstStatus.clear();
        s.secondStatus.clear();
        hook = s.hook;
    }
    // Without a window system the window cannot be created; the owner stays registered, as
    // after any failed creation, until it ends the trace.
    if (!hook) {
        return 0;
    }
    // If no caption height is reported, cy is 18: scale is 10 and the main window is 402 wide and
    // 18 * 15 + 9 = 279 high.
    const VEXATraceLayout layout = traceLayout(captionHeightOf(*hook));
    VEXATraceWindow handles{};
    if (!hook->createTraceWindow(hook->context, &layout, &handles)) {
        return 0;
    }
    {
        std::lock_guard lock(s.lock);
        s.window = TraceWindowRef{*hook, handles};
    }
    TraceLine("Trace Initiated...");
    return 1;
}

uint8_t terminateDebug(uint32_t owner) {
    TraceState &s = traceState();
    std::optional<TraceWindowRef> window;
    {
        std::lock_guard lock(s.lock);
        if (s.owner == 0) {
            return 2;
        }
        if (s.owner != owner) {
            return 1;
        }
        // Copied first, because clearRegistration empties s.window and the handle to destroy would
        // be lost.
        window = s.window;
        s.clearRegistration();
    }
    // The owner ended the trace itself: it is not notified.
    if (window) {
        window->hook.destroyWindow(window->hook.context, window->handles.main);
    }
    // Also reached when window creation had failed: the registration alone is ended.
    return 0;
}

intptr_t windowProc(void *window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    TraceState &s = traceState();
    if (message == VEXA_WM_CLOSE) {
        std::optional<VEXAWindowHook> hook;
        void *notifyWindow = nullptr;
        uint32_t notifyMessage = 0;
        {
            std::lock_guard lock(s.lock);
            // The hook that created this window serves it even if another has been installed
            // since.
            hook = s.window && s.window->handles.main == window ? s.window->hook : s.hook;
            notifyWindow = s.notifyWindow;
            notifyMessage = s.notifyMessage;
            // The trace ends before the owner hears of it, so an owner that asks
            // VEXAIsDebugRegistered while handling the notification already reads 0.
            s.clearRegistration();
        }
        if (hook) {
            // sendMessage returns once the notification is handled, so the window is destroyed
            // only afterwards.
            hook->sendMessage(hook->context, notifyWindow, notifyMessage, 0, 0);
            hook->destroyWindow(hook->context, window);
        }
        return 0;
    }
    if (message == VEXA_WM_COMMAND) {
        std::optional<TraceWindowRef> current;
        {
            std::lock_guard lock(s.lock);
            // The test for 0 keeps a null button handle from matching an lparam of 0.
            if (s.window && lparam != 0 &&
                reinterpret_cast<void *>(lparam) == s.window->handles.clearButton) {
                current = s.window;
                s.lines.clear();
                s.lineCount = 0;
            }
        }
        if (current) {
            current->hook.resetList(current->hook.context, current->handles.list);
            return 0;
        }
    }
    // Commands from other controls also fall through to the default handling.
    std::optional<VEXAWindowHook> hook;
    {
        std::lock_guard lock(s.lock);
        hook = s.window && s.window->handles.main == window ? s.window->hook : s.hook;
    }
    if (hook && hook->defaultWindowProc) {
        return hook->defaultWindowProc(hook->context, window, message, wparam, lparam);
    }
    return 0;
}

int installWindowHook(const VEXAWindowHook *hook) {
    if (hook && !completeHook(*hook)) {
        return 0;
    }
    TraceState &s = traceState();
    if (hook) {
        std::lock_guard lock(s.lock);
        // Used for later windows; an existing one keeps the hook copy in its TraceWindowRef.
        s.hook = *hook;
        return 1;
    }
    std::optional<TraceWindowRef> window;
    {
        std::lock_guard lock(s.lock);
        window = s.window;
        // The owner is kept, so VEXARegisterDebug goes on returning 0 until that trace ends.
        s.window.reset();
        s.hook.reset();
    }
    if (window) {
        window->hook.destroyWindow(window->hook.context, window->handles.main);
    }
    return 1;
}

}  // namespace

extern "C" {

VEXA_API uint8_t VEXARegisterDebug(uint32_t owner, void *notify_window, uint32_t notify_message) {
    return guarded<uint8_t>(0, [&] {
        library();
        return registerDebug(owner, notify_window, notify_message);
    });
}

VEXA_API int VEXAIsDebugRegistered(void) {
    return guarded(0, [] {
        library();
        return traceRegistered() ? 1 : 0;
    });
}

VEXA_API uint8_t VEXATerminateDebug(uint32_t owner) {
    return guarded<uint8_t>(2, [&] {
        library();
        return terminateDebug(owner);
    });
}

VEXA_API intptr_t MainWndProc(uintptr_t window, uintptr_t message, uintptr_t wparam,
                              intptr_t lparam) {
    return guarded<intptr_t>(0, [&] {
        library();
        // Only the low 32 bits of message count: with a 64-bit uintptr_t, 0x100000010 is handled
        // as 0x10, VEXA_WM_CLOSE.
        return windowProc(reinterpret_cast<void *>(window), static_cast<uint32_t>(message), wparam,
                          lparam);
    });
}

VEXA_API int VEXAInstallWindowHook(const VEXAWindowHook *hook) {
    return guarded(0, [&] {
        library();
        return installWindowHook(hook);
    });
}

}  // extern "C"
