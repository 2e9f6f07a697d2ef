#pragma once

#include <cstdint>
#include <string_view>

#include "common/cardselect/CardTool.h"
#include "tools/pello/PelloSettings.h"
#include "tools/pello/PollingEngine.h"
#include "tools/pello/TraceCalls.h"
#include "tools/pello/ViewRegistry.h"

// PELLO, the monitor: it polls one card's firmware and shows what it counts in its views. This
// is the frame's whole behaviour apart from the window: start-up and shutdown, the menu's
// commands, the polling engine, the view registry, the command trace switch, and the one
// routine through which every view's command goes.
namespace kova::pello {

inline constexpr const char *kAboutCaption = "About The PELLOitor v1.0nt";
inline constexpr const char *kAboutText =
    "PELLO for NT - Monitor for BSCV2\nLink monitor for the KOVA cards\nKOVA host stack";

// The menu items that are not views.
namespace menuid {
inline constexpr uint16_t kSelectCard = 1;
inline constexpr uint16_t kAbout = 2;
inline constexpr uint16_t kOpenAll = 3;
inline constexpr uint16_t kAutoArrange = 4;
inline constexpr uint16_t kPollNow = 9;
inline constexpr uint16_t kConfigure = 10;
inline constexpr uint16_t kSuspend = 11;
inline constexpr uint16_t kExit = 101;
inline constexpr uint16_t kArrangeIcons = 104;
inline constexpr uint16_t kMinimizeAll = 107;
inline constexpr uint16_t kTrace = 109;
}  // namespace menuid

// The message the trace window sends the main window when the user closes it.
inline constexpr uint32_t kTraceClosedMessage = 0x4004;

class Monitor : public cardselect::CardTool, public CommandPort, public PollTarget {
  public:
    Monitor(cardselect::ToolCards &cards, TraceCalls &trace, SystemTimer &timer, ui::UiPort &ui);

    // While the main window is created: the settings are read (all but the trace's), and the
    // command trace is switched on when activate_trace_on_startup says so. traceOwner and
    // traceWindow are what item 109 passes to the library.
    void create(uint32_t traceOwner, void *traceWindow);
    // VEXASetup, the card chosen and registered; then the timer when use_system_timer is 1.
    cardselect::CardSession::StartUp start(std::string_view commandLine);
    // The destruction of the main window: timer stopped, trace ended, loop polling stopped,
    // card deregistered and library cleaned up, views destroyed. Once.
    void shutdown();

    // Item 109: ends a registered trace, otherwise starts one.
    void toggleTrace();
    bool traceChecked() { return trace_.isDebugRegistered(); }
    // Item 4: flips auto_arrange_on_resize and writes it.
    void toggleAutoArrange();
    bool autoArrange() const { return autoArrange_ == 1; }
    // Item 11.
    void toggleSuspended() { engine_.toggleSuspended(); }
    // Item 3: the five point-to-point views, in their order.
    void openAll();
    ViewRegistry::Opened openView(uint16_t menuId) { return views_.open(menuId); }
    void closeView(uint16_t menuId) { views_.close(menuId); }
    void about();

    PollingEngine &engine() { return engine_; }
    ViewRegistry &views() { return views_; }
    PelloSettings &settings() { return settings_; }

    // CommandPort: the one command routine. After VEXAControl, a nonzero notify is shown in
    // the Polling Meter when it is open.
    protocol::CommandBlock &block() override { return block_; }
    void sendCommand() override;
    // PollTarget: the poll message to every view.
    void pollViews() override { views_.poll(*this); }

  private:
    TraceCalls &trace_;
    PelloSettings settings_;
    PollingEngine engine_;
    ViewRegistry views_;
    uint32_t autoArrange_ = 0;
    uint32_t traceOwner_ = 0;
    void *traceWindow_ = nullptr;
    bool shutDown_ = false;
};

}  // namespace kova::pello
