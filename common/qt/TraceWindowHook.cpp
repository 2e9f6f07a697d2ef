/*
 * Gives the vexa32mc library a trace window made of Qt widgets, through a table of callbacks.
 * createTraceWindow hands out the widgets as opaque handles, which come back in the calls that set
 * text, change the list or destroy the window. Their work runs in onGuiThread, which holds the
 * calling thread until it is done; the set of live handles is used only inside that work and has
 * no lock, so it must stay there. Clicks and close requests travel the other way, through
 * MainWndProc.
 */
#include "common/qt/TraceWindowHook.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <functional>
#include <set>

#include "vexa32mc.h"

namespace kova::qtui {

namespace {

// The top-level trace window: it hands its close to the library instead of closing itself.
class TraceWindow : public QWidget {
  public:
    // An open trace window must not keep the program running once its other windows are closed.
    TraceWindow() { setAttribute(Qt::WA_QuitOnClose, false); }

  protected:
    void closeEvent(QCloseEvent *event) override {
        // Ignored, so the window stays until destroyWindow is called for it.
        event->ignore();
        MainWndProc(reinterpret_cast<uintptr_t>(static_cast<QObject *>(this)), VEXA_WM_CLOSE, 0, 0);
    }
};

// Windows made by the hook and not destroyed yet; a handle outside the set is ignored.
std::set<void *> &liveWindows() {
    static std::set<void *> windows;
    return windows;
}

void onGuiThread(const std::function<void()> &work) {
    QCoreApplication *app = QCoreApplication::instance();
    // A blocking call to the current thread would deadlock, and without an application there is no
    // thread to hand over to. From another thread the call waits until the GUI thread gets back to
    // its event loop.
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

template <class Widget>
Widget *live(void *handle) {
    // Looked up before the cast, as a handle may point to a widget already deleted. The cast then
    // gives nullptr for a widget of another kind, such as a button passed to setText.
    if (!liveWindows().contains(handle)) {
        return nullptr;
    }
    return dynamic_cast<Widget *>(static_cast<QObject *>(handle));
}

QRect rectOf(const VEXARect &r) {
    return QRect(r.x, r.y, r.width, r.height);
}

int32_t captionHeight(void *) {
    int32_t height = 0;
    onGuiThread([&] { height = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight); });
    return height;
}

template <class Widget>
Widget *place(Widget *widget, const VEXAWindowElement &element) {
    widget->setObjectName(element.className);
    widget->setGeometry(rectOf(element.rect));
    // Handles are kept as QObject pointers throughout; a QWidget has more than one base class, so
    // a pointer to another base could have a different address.
    liveWindows().insert(static_cast<QObject *>(widget));
    return widget;
}

int createTraceWindow(void *, const VEXATraceLayout *layout, VEXATraceWindow *handles) {
    onGuiThread([&] {
        auto *main = new TraceWindow();
        main->setObjectName(layout->main.className);
        main->setWindowTitle(QString::fromUtf8(layout->main.text));
        main->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                             Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
        main->setFixedSize(layout->main.rect.width, layout->main.rect.height);
        main->move(layout->main.rect.x == VEXA_USE_DEFAULT ? main->x() : layout->main.rect.x,
                   layout->main.rect.y);
        liveWindows().insert(static_cast<QObject *>(main));
        // Made as children of main, the controls are placed relative to it and deleted with it.
        auto *clear = place(new QPushButton(layout->clearButton.text, main), layout->clearButton);
        auto *first = place(new QLabel(main), layout->firstStatus);
        auto *second = place(new QLabel(main), layout->secondStatus);
        auto *list = place(new QListWidget(main), layout->list);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        QObject::connect(clear, &QPushButton::clicked, main, [main, clear] {
            MainWndProc(reinterpret_cast<uintptr_t>(static_cast<QObject *>(main)), VEXA_WM_COMMAND,
                        VEXA_TRACE_CLEAR_ID,
                        reinterpret_cast<intptr_t>(static_cast<QObject *>(clear)));
        });
        main->showMinimized();
        handles->main = static_cast<QObject *>(main);
        handles->clearButton = static_cast<QObject *>(clear);
        handles->firstStatus = static_cast<QObject *>(first);
        handles->secondStatus = static_cast<QObject *>(second);
        handles->list = static_cast<QObject *>(list);
    });
    return 1;
}

void setText(void *, void *control, const char *text) {
    const QString value = QString::fromUtf8(text);
    onGuiThread([&] {
        if (auto *label = live<QLabel>(control)) {
            label->setText(value);
        }
    });
}

void addLine(void *, void *list, const char *text) {
    const QString line = QString::fromUtf8(text);
    onGuiThread([&] {
        if (auto *l = live<QListWidget>(list)) {
            l->addItem(line);
        }
    });
}

void deleteLine(void *, void *list, int32_t index) {
    onGuiThread([&] {
        if (auto *l = live<QListWidget>(list)) {
            // takeItem hands the item over to the caller, so it must be deleted here; for an index
            // out of range it gives nullptr, and delete does nothing.
            delete l->takeItem(index);
        }
    });
}

void selectLine(void *, void *list, int32_t index) {
    onGuiThread([&] {
        if (auto *l = live<QListWidget>(list)) {
            l->setCurrentRow(index);
            l->scrollToItem(l->currentItem());
        }
    });
}

void resetList(void *, void *list) {
    onGuiThread([&] {
        if (auto *l = live<QListWidget>(list)) {
            l->clear();
        }
    });
}

void destroyWindow(void *, void *window) {
    onGuiThread([&] {
        auto *main = live<QWidget>(window);
        if (main == nullptr) {
            return;
        }
        // Deletion comes later, so the handles are taken out now; a call arriving in between is
        // ignored instead of reaching a window on its way out.
        liveWindows().erase(window);
        for (QObject *child : main->findChildren<QObject *>()) {
            liveWindows().erase(child);
        }
        main->hide();
        // Later: the window may be in its own close handling now.
        main->deleteLater();
    });
}

void messageBox(void *, const char *caption, const char *text) {
    const QString c = QString::fromUtf8(caption);
    const QString t = QString::fromUtf8(text);
    onGuiThread([&] {
        QMessageBox box(QMessageBox::Critical, c, t, QMessageBox::Ok);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    });
}

intptr_t sendMessage(void *, void *window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    intptr_t result = 0;
    // This handle is not one of the widgets but a TraceNotifyTarget pointer, which the live set
    // does not cover: the target must exist as long as messages are sent to it. Without one the
    // result is 0.
    if (window != nullptr) {
        onGuiThread([&] {
            result =
                static_cast<TraceNotifyTarget *>(window)->traceMessage(message, wparam, lparam);
        });
    }
    return result;
}

}  // namespace

bool installTraceWindowHook() {
    VEXAWindowHook hook{};
    hook.version = VEXA_WINDOW_HOOK_VERSION;
    hook.captionHeight = captionHeight;
    hook.createTraceWindow = createTraceWindow;
    hook.setText = setText;
    hook.addLine = addLine;
    hook.deleteLine = deleteLine;
    hook.selectLine = selectLine;
    hook.resetList = resetList;
    hook.destroyWindow = destroyWindow;
    hook.messageBox = messageBox;
    hook.sendMessage = sendMessage;
    // Any answer but 1 counts as a failed installation.
    return VEXAInstallWindowHook(&hook) == 1;
}

void removeTraceWindowHook() {
    VEXAInstallWindowHook(nullptr);
}

}  // namespace kova::qtui
