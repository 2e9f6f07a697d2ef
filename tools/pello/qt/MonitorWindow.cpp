/*
 * Ties the monitor core to Qt: menu actions go through command() to the core or to the view
 * windows, and two timers drive the polling engine. The core owns each view, while this window
 * keeps a matching child window under the same menu id, so opening and closing must change both
 * sides. After a poll the child windows are refreshed, and after a command the check marks are
 * read back from the core. The constructor builds the menu before the first such reading, and
 * start() must succeed before the loop timer runs.
 */
#include "tools/pello/qt/MonitorWindow.h"

#include <unistd.h>

#include <QCloseEvent>
#include <QMdiArea>
#include <QMenuBar>
#include <QTimer>

#include "common/qt/RunToolWindow.h"
#include "tools/pello/qt/ConfigDialog.h"
#include "tools/pello/qt/VexaTraceCalls.h"
#include "tools/pello/qt/ViewWindow.h"

namespace kova::pello {

namespace {

// The menu MAINMENU: popups, items and ids; an id of 0 is a separator.
struct MenuItem {
    // Null marks a separator: buildMenu() tests the text and then leaves the id and the flag
    // unread.
    const char *text;
    uint16_t id;
    // Qt flips the mark of a checkable item on each click, so an item with this set also needs its
    // state set in refreshChecks().
    bool checkable;
};
struct MenuPopup {
    const char *title;
    std::vector<MenuItem> items;
};

const std::vector<MenuPopup> &mainMenu() {
    static const std::vector<MenuPopup> menu = {
        {"&File",
         {{"&Select Card...", menuid::kSelectCard, false},
          {"&Configure...", menuid::kConfigure, false},
          {nullptr, 0, false},
          {"&About...", menuid::kAbout, false},
          {nullptr, 0, false},
          {"E&xit", menuid::kExit, false}}},
        {"&Link Monitor",
         {{"&Link Status", viewid::kLinkStatus, true},
          {"&Operational Statistics", viewid::kOperationalStats, true},
          {"&Protocol Error Statistics", viewid::kProtocolErrors, true},
          {"&Comm Error Statistics", viewid::kCommErrors, true},
          {"&Modem Status", viewid::kModemStatus, true}}},
        {"&Multipoint",
         {{"&Protocol Error Statistics", viewid::kMultipointProtocolErrors, true},
          {"&Station List", viewid::kStationList, true}}},
        {"&Polling",
         {{"&Polling Meter", viewid::kPollingMeter, true},
          {nullptr, 0, false},
          {"&Poll Now to Update Windows", menuid::kPollNow, false},
          {"&Suspend Automatic Polling", menuid::kSuspend, true}}},
        {"&Window",
         {{"&Open All", menuid::kOpenAll, false},
          {"&Arrange Icons", menuid::kArrangeIcons, false},
          {"&Minimize All", menuid::kMinimizeAll, false},
          {nullptr, 0, false},
          {"&Auto Arrange on &Resize", menuid::kAutoArrange, true},
          {nullptr, 0, false},
          {"&VEXA Command Trace", menuid::kTrace, true}}},
    };
    return menu;
}

// Gives the caller's trace calls when there are some, and otherwise makes the library's and leaves
// them in own. The constructor calls this while initialising monitor_, which works because
// ownTrace_ is declared before it; by the same order the calls outlive the monitor.
TraceCalls &traceOf(TraceCalls *given, std::unique_ptr<TraceCalls> &own) {
    if (given == nullptr) {
        own = std::make_unique<VexaTraceCalls>();
        return *own;
    }
    return *given;
}

}  // namespace

MonitorWindow::MonitorWindow(cardselect::ToolCards &cards, TraceCalls *trace)
    : ui_(this),
      systemTimer_(this),
      monitor_(cards, traceOf(trace, ownTrace_), systemTimer_, ui_),
      area_(new QMdiArea(this)),
      loop_(new QTimer(this)) {
    setWindowTitle(QString::fromStdString(cardselect::pelloIdentity().baseTitle));
    area_->setObjectName("workspace");
    setCentralWidget(area_);
    resize(800, 600);
    buildMenu();
    loop_->setSingleShot(true);
    connect(loop_, &QTimer::timeout, this, [this] {
        // The timer has slept through the whole wait, so all the passes it stands for are counted
        // in one step, ending on the one that polls. With 10000 passes to go, a single timeout
        // counts 10000. The timer is single-shot, so the next wait has to be set afterwards.
        monitor_.engine().passes(monitor_.engine().passesToNextPoll());
        afterPoll();
        scheduleLoop();
    });
    connect(&systemTimer_.timer(), &QTimer::timeout, this, [this] {
        monitor_.engine().timerFired();
        afterPoll();
    });
    // The trace window is drawn by this process; the program's own identifier is its owner.
    qtui::installTraceWindowHook();
    // The cast comes first because TraceNotifyTarget is the second base and lies at another
    // address than the QMainWindow part. The trace calls take the window as void *, and from there
    // no conversion could correct the address.
    monitor_.create(static_cast<uint32_t>(getpid()), static_cast<qtui::TraceNotifyTarget *>(this));
    refreshChecks();
}

MonitorWindow::~MonitorWindow() {
    // After a normal close this is the second shutdown, since closeEvent() has already asked for
    // one; a window destroyed without being closed gets its first here.
    monitor_.shutdown();
    qtui::removeTraceWindowHook();
    // The view windows show the monitor's views, so they go while the monitor still holds
    // them: the workspace would otherwise be deleted with this window's children, after the
    // members, and its windows would still hear of their state changes.
    windows_.clear();
    delete area_;
    area_ = nullptr;
}

bool MonitorWindow::start(std::string_view commandLine) {
    // With any other result the loop is never scheduled and the title keeps its base text.
    if (monitor_.start(commandLine) != cardselect::CardSession::StartUp::Registered) {
        return false;
    }
    setWindowTitle(QString::fromStdString(monitor_.title()));
    scheduleLoop();
    return true;
}

void MonitorWindow::buildMenu() {
    for (const MenuPopup &popup : mainMenu()) {
        QMenu *menu = menuBar()->addMenu(popup.title);
        // Marks are read again each time a popup opens, so a change made outside the menu, such as
        // a trace window closed by the user, shows correctly.
        connect(menu, &QMenu::aboutToShow, this, &MonitorWindow::refreshChecks);
        for (const MenuItem &item : popup.items) {
            if (item.text == nullptr) {
                menu->addSeparator();
                continue;
            }
            QAction *action = menu->addAction(item.text);
            action->setObjectName(QString("item%1").arg(item.id));
            action->setCheckable(item.checkable);
            const uint16_t id = item.id;
            connect(action, &QAction::triggered, this, [this, id] { command(id); });
            actions_[id] = action;
        }
    }
}

QAction *MonitorWindow::action(uint16_t id) const {
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

ViewWindow *MonitorWindow::viewWindow(uint16_t menuId) const {
    const auto it = windows_.find(menuId);
    return it == windows_.end() ? nullptr : it->second;
}

void MonitorWindow::refreshChecks() {
    for (const ViewKind &kind : kViewKinds) {
        // Indexing would insert a null action for an unknown id, so each kind in kViewKinds must
        // have an item in mainMenu(), and buildMenu() must have run. setChecked() does not emit
        // triggered, so setting a mark cannot start a command.
        actions_[kind.menuId]->setChecked(monitor_.views().checked(kind.menuId));
    }
    actions_[menuid::kSuspend]->setChecked(monitor_.engine().suspended());
    actions_[menuid::kAutoArrange]->setChecked(monitor_.autoArrange());
    actions_[menuid::kTrace]->setChecked(monitor_.traceChecked());
}

intptr_t MonitorWindow::traceMessage(uint32_t message, uintptr_t wparam, intptr_t) {
    if (message == kTraceClosedMessage && wparam == 0) {
        refreshChecks();
    }
    return 0;
}

void MonitorWindow::command(uint16_t id) {
    switch (id) {
        case menuid::kSelectCard:
            if (monitor_.selectCard()) {
                setWindowTitle(QString::fromStdString(monitor_.title()));
            }
            break;
        case menuid::kConfigure:
            configure();
            break;
        case menuid::kAbout:
            monitor_.about();
            break;
        case menuid::kExit:
            // The close waits for the event loop, so this command and the menu handling around it
            // finish before the window shuts down.
            QTimer::singleShot(0, this, &QWidget::close);
            break;
        case menuid::kPollNow:
            monitor_.engine().pollNow();
            afterPoll();
            break;
        case menuid::kSuspend:
            monitor_.toggleSuspended();
            break;
        case menuid::kOpenAll:
            for (uint16_t view : kOpenAllOrder) {
                openView(view);
            }
            break;
        case menuid::kArrangeIcons:
            arrangeIcons();
            break;
        case menuid::kMinimizeAll:
            minimizeAll();
            break;
        case menuid::kAutoArrange:
            monitor_.toggleAutoArrange();
            break;
        case menuid::kTrace:
            monitor_.toggleTrace();
            break;
        default:
            // The view items have no cases of their own; their ids are the view ids, and
            // openView() ignores an id that opens no view.
            openView(id);
            break;
    }
    // Choosing the item of a view that is already open makes Qt clear its mark, though the view
    // stays open. Reading the core's state back here restores it.
    refreshChecks();
}

void MonitorWindow::openView(uint16_t menuId) {
    switch (monitor_.openView(menuId)) {
        case ViewRegistry::Opened::NotAView:
            return;
        case ViewRegistry::Opened::BroughtForward:
            if (ViewWindow *window = viewWindow(menuId)) {
                window->showNormal();
                area_->setActiveSubWindow(window);
                window->raise();
            }
            return;
        case ViewRegistry::Opened::Created:
            break;
    }
    // The core has made the view by now, so find() cannot give null. The window keeps a reference
    // to that view, which is why closeView() has to deal with both.
    auto *window = new ViewWindow(*monitor_.views().find(menuId), monitor_, area_);
    windows_[menuId] = window;
    connect(window, &ViewWindow::closeRequested, this, &MonitorWindow::closeView);
    area_->addSubWindow(window);
    window->show();
    area_->setActiveSubWindow(window);
}

void MonitorWindow::closeView(uint16_t menuId) {
    ViewWindow *window = viewWindow(menuId);
    // This runs inside the window's own closeEvent(), so the window may only be marked for
    // deletion, not deleted. Its entry goes before the core destroys the view, so that no refresh
    // can reach a window whose view is gone.
    windows_.erase(menuId);
    monitor_.closeView(menuId);
    if (window != nullptr) {
        area_->removeSubWindow(window);
        window->deleteLater();
    }
    refreshChecks();
}

void MonitorWindow::minimizeAll() {
    monitor_.views().minimizeAll();
    for (const auto &[id, window] : windows_) {
        window->showMinimized();
    }
    // The windows have to be minimised before this, because arrangeIcons() passes over those that
    // are not.
    arrangeIcons();
}

void MonitorWindow::arrangeIcons() {
    // The minimised views in a row along the bottom of the workspace, in the order they opened.
    int x = 0;
    const int bottom = area_->viewport()->height();
    for (View *view : monitor_.views().inOrder()) {
        ViewWindow *window = viewWindow(view->menuId());
        if (window == nullptr || !window->isMinimized()) {
            continue;
        }
        if (x > 0 && x + window->width() > area_->viewport()->width()) {
            x = 0;
        }
        window->move(x, bottom - window->height());
        x += window->width();
    }
}

void MonitorWindow::configure() {
    ConfigDialog dialog(monitor_.engine(), monitor_.settings(), ui_, this);
    dialog.exec();
    // An accepted form may have changed the loop count or switched the system timer on or off, so
    // the wait in progress is worked out again.
    scheduleLoop();
}

void MonitorWindow::afterPoll() {
    for (const auto &[id, window] : windows_) {
        window->refresh();
    }
}

void MonitorWindow::scheduleLoop() {
    PollingEngine &engine = monitor_.engine();
    // The two ways of polling exclude each other: while the system timer runs the loop timer stays
    // stopped, so polls are not driven twice.
    if (engine.ending() || engine.timerRunning()) {
        loop_->stop();
        return;
    }
    loop_->start(static_cast<int>(engine.millisecondsToNextPoll()));
}

void MonitorWindow::closeEvent(QCloseEvent *event) {
    loop_->stop();
    monitor_.shutdown();
    for (const auto &[id, window] : windows_) {
        window->deleteLater();
    }
    // The windows are only marked for deletion, so the map is emptied at once to keep later
    // refreshes from reaching them.
    windows_.clear();
    event->accept();
}

void MonitorWindow::changeEvent(QEvent *event) {
    QMainWindow::changeEvent(event);
    // Maximising or restoring the main window moves the bottom edge on which the icons are lined
    // up; a minimised window has no workspace to arrange.
    if (event->type() == QEvent::WindowStateChange && !isMinimized() && monitor_.autoArrange()) {
        arrangeIcons();
    }
}

int runMonitorWindow(const std::string &commandLine, int argc, char **argv) {
    return qtui::runToolWindow<MonitorWindow>(commandLine, argc, argv);
}

}  // namespace kova::pello
