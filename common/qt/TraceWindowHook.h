#pragma once

#include <cstdint>

// The library's window-system hook drawn with Qt: the command trace window "VEXA Supervisor"
// (CLEAR, the two status lines and the list, laid out from the caption height as the library
// gives it), its system-modal time-out box, and the owner's notification. Any windowed tool
// that offers the trace installs it once; link the target kova_qt_trace.
//
// The window lives on the GUI thread; calls the library makes from another thread are carried
// over to it and waited for. Closing the window hands the close to the library's MainWndProc,
// which notifies the owner synchronously and then asks the hook to destroy the window.
namespace kova::qtui {

// What a tool passes to VEXARegisterDebug as the notify window: the hook delivers the notify
// message to it, on the GUI thread, and returns once it was handled.
class TraceNotifyTarget {
  public:
    virtual ~TraceNotifyTarget() = default;
    virtual intptr_t traceMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) = 0;
};

// Installs the hook in the library; true when the library took it. Needs a QApplication.
bool installTraceWindowHook();
// Removes it: a trace window that exists is destroyed (the trace stays registered).
void removeTraceWindowHook();

}  // namespace kova::qtui
