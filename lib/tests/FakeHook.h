#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lib/include/vexa32mc.h"

namespace kova::vexa::testing {

// A window system for the trace: it keeps each created window's list and status texts as a
// real one would show them, and logs every call.
class FakeHook {
  public:
    struct Window {
        VEXATraceLayout layout{};
        std::vector<std::string> list;
        int32_t selected = -1;
        std::string firstStatus;
        std::string secondStatus;
        bool destroyed = false;
        // Distinct addresses that serve as the handles.
        char main = 0, clearButton = 0, firstStatusControl = 0, secondStatusControl = 0,
             listControl = 0;
    };
    struct Sent {
        void *window;
        uint32_t message;
        uintptr_t wparam;
        intptr_t lparam;
        bool registeredDuringCall;  // VEXAIsDebugRegistered() while it was handled
    };

    // The hook table to install, bound to this object.
    VEXAWindowHook hook();

    int32_t captionHeight = 18;  // what captionHeight() answers; 0 or less: none
    bool failCreate = false;
    std::vector<Window *> windows;   // every window created, in order
    std::vector<std::string> boxes;  // "caption|text" of each message box
    std::vector<Sent> sent;
    std::vector<std::string> calls;
    // Called inside every addLine, setText and selectLine, as a window thread may call into
    // the library while the caller waits for it.
    std::function<void()> reenter;

    ~FakeHook();

    Window *byMain(void *main);
    Window *byList(void *list);
    Window *byControl(void *control);
};

}  // namespace kova::vexa::testing
