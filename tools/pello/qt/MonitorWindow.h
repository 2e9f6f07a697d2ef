#pragma once

#include <QMainWindow>
#include <map>
#include <memory>

#include "common/qt/QtUi.h"
#include "common/qt/TraceWindowHook.h"
#include "tools/pello/Monitor.h"
#include "tools/pello/qt/QtSystemTimer.h"

class QAction;
class QMdiArea;
class QTimer;

// The monitor's main window: the workspace with the views as child windows, and the menu.
// Polling runs from Qt timers, so the event loop sleeps between polls: in loop-counting mode
// a single-shot timer waits for the pass that reaches the next multiple of the loop count (see
// PollingEngine), in timer mode the system timer's period. Both keep running while a menu or
// a modal dialog is open, since Qt delivers timers in those event loops too.
namespace kova::pello {

class ViewWindow;

class MonitorWindow : public QMainWindow, public qtui::TraceNotifyTarget {
    Q_OBJECT

  public:
    // trace: the library's trace calls unless a test passes others.
    explicit MonitorWindow(cardselect::ToolCards &cards, TraceCalls *trace = nullptr);
    ~MonitorWindow() override;

    // Start-up after the window is created: the card chosen and registered, the title, the
    // timer and the loop. False when the tool ends instead.
    bool start(std::string_view commandLine);

    Monitor &monitor() { return monitor_; }
    QMdiArea *workspace() { return area_; }
    // The menu's action for an item id.
    QAction *action(uint16_t id) const;
    ViewWindow *viewWindow(uint16_t menuId) const;
    // Sets the check marks from the monitor's state (views, suspension, auto-arrange, trace).
    void refreshChecks();
    // The trace-closed message (wParam 0) refreshes the check marks.
    intptr_t traceMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

  protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

  private:
    void buildMenu();
    void command(uint16_t id);
    void openView(uint16_t menuId);
    void closeView(uint16_t menuId);
    void minimizeAll();
    void arrangeIcons();
    void configure();
    void afterPoll();
    void scheduleLoop();

    qtui::QtUi ui_;
    std::unique_ptr<TraceCalls> ownTrace_;
    QtSystemTimer systemTimer_;
    Monitor monitor_;
    QMdiArea *area_;
    QTimer *loop_;
    std::map<uint16_t, QAction *> actions_;
    std::map<uint16_t, ViewWindow *> windows_;
};

// The monitor's window on the library, to the end of the program.
int runMonitorWindow(const std::string &commandLine, int argc, char **argv);

}  // namespace kova::pello
