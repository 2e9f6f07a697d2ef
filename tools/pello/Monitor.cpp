/*
 * Joins one card's session, the polling engine, the views and the command trace for the life of
 * the main window. create loads the settings and must come before start, which reads from them
 * whether to install the timer. While running, the engine calls back through pollViews, and
 * commands go out through sendCommand over one shared block.
 */
#include "tools/pello/Monitor.h"

namespace kova::pello {

// The engine receives *this before views_ exists, so its constructor must not poll.
Monitor::Monitor(cardselect::ToolCards &cards, TraceCalls &trace, SystemTimer &timer,
                 ui::UiPort &ui)
    : CardTool(cardselect::pelloIdentity(), cards, ui), trace_(trace), engine_(*this, timer, ui) {}

void Monitor::create(uint32_t traceOwner, void *traceWindow) {
    engine_.setSettings(settings_.readPolling());
    autoArrange_ = settings_.readAutoArrangeOnResize();
    traceOwner_ = traceOwner;
    traceWindow_ = traceWindow;
    if (settings_.readActivateTraceOnStartup()) {
        toggleTrace();
    }
}

cardselect::CardSession::StartUp Monitor::start(std::string_view commandLine) {
    const cardselect::CardSession::StartUp result = CardTool::start(commandLine);
    if (result != cardselect::CardSession::StartUp::Registered) {
        return result;
    }
    engine_.setEnding(false);
    if (engine_.settings().timerWanted()) {
        engine_.installTimer();
    }
    return result;
}

void Monitor::shutdown() {
    if (shutDown_) {
        return;
    }
    // Set before the work starts, so a call that arrives during shutdown returns at once.
    shutDown_ = true;
    engine_.stopTimer();
    if (trace_.isDebugRegistered()) {
        trace_.terminateDebug(traceOwner_);
    }
    // Polling is ended before end() gives up the card that the polls use.
    engine_.setEnding(true);
    end();
    views_.closeAll();
}

void Monitor::toggleTrace() {
    if (trace_.isDebugRegistered()) {
        trace_.terminateDebug(traceOwner_);
    } else {
        trace_.registerDebug(traceOwner_, traceWindow_, kTraceClosedMessage);
    }
}

void Monitor::toggleAutoArrange() {
    // A stored value other than 1 counts as off and becomes 1.
    autoArrange_ = autoArrange_ == 1 ? 0 : 1;
    settings_.writeAutoArrangeOnResize(autoArrange_);
}

void Monitor::openAll() {
    for (uint16_t id : kOpenAllOrder) {
        views_.open(id);
    }
}

void Monitor::about() {
    showAbout(kAboutCaption, kAboutText);
}

void Monitor::sendCommand() {
    exchange(block_.command(), block_.length());
    if (block_.notify() != 0) {
        if (PollingMeterView *meter = views_.pollingMeter()) {
            meter->showNotify(block_.notify(), block_.notifyExtended());
        }
    }
}

}  // namespace kova::pello
