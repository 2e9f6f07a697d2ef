// The monitor's main window driven through its real menu and widgets under the offscreen
// platform: every view opened from the menu, one minimised and brought back, Open All, Poll Now
// while suspended, a view's Close, the Configure dialog and the trace item.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QtTest>

#include "common/cardselect/tests/FakeToolCards.h"
#include "common/protocol/LinkStatus.h"
#include "common/qt/tests/WhenModal.h"
#include "tests/support/TempRoot.h"
#include "tools/pello/qt/MonitorWindow.h"
#include "tools/pello/qt/ViewWindow.h"
#include "tools/pello/tests/FakeMonitorParts.h"
#include "vexa32mc.h"

using namespace kova;
using cardselect::testing::FakeToolCards;
using cardselect::testing::Reply;
using pello::MonitorWindow;
using pello::ViewWindow;
namespace viewid = pello::viewid;
namespace menuid = pello::menuid;

// Runs action on the next message box once it is the modal window.
void whenBox(std::function<void(QMessageBox *)> action) {
    // The box may not be up yet, so the check repeats every 10 ms until one is the active modal
    // widget. The action is captured by value because this function has returned by the time the
    // timer fires.
    QTimer::singleShot(10, [action] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            action(box);
            return;
        }
        whenBox(action);
    });
}

// QtTest runs each private slot as a separate test. The window is declared after the fakes it
// refers to, so it is destroyed before them.
class MonitorWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void everyViewOpensFromTheMenuOnceAndClosesByItsButton() {
        testsupport::TempRoot root;
        FakeToolCards cards;
        pello::testing::FakeTrace trace;
        MonitorWindow window(cards, &trace);
        QVERIFY(window.start("-1"));
        window.show();
        QCOMPARE(window.windowTitle(), QString("The PELLOitor (Card 1)"));
        for (const pello::ViewKind &kind : pello::kViewKinds) {
            QAction *item = window.action(kind.menuId);
            QVERIFY(!item->isChecked());
            // trigger() runs the whole path before it returns, from command() through openView()
            // to refreshChecks(), so the mark and the window can be checked on the next lines.
            item->trigger();
            QVERIFY(item->isChecked());
            ViewWindow *view = window.viewWindow(kind.menuId);
            QVERIFY(view != nullptr);
            QCOMPARE(view->windowTitle().toStdString(), std::string(kind.caption));
            QVERIFY(view->objectName().startsWith("PELLO_"));
        }
        // One window for each of the eight kinds the loop has opened.
        QCOMPARE(window.workspace()->subWindowList().size(), 8);

        // Minimised and chosen again: restored, the same window, no second copy.
        ViewWindow *modem = window.viewWindow(viewid::kModemStatus);
        // The window is minimised directly, not by the menu, so the check below shows that
        // ViewWindow::changeEvent() passed the state to the core.
        modem->showMinimized();
        QVERIFY(window.monitor().views().find(viewid::kModemStatus)->minimized());
        // Qt clears the mark of this checked item on the trigger and refreshChecks() sets it
        // again, while openView() takes the path for a view that is already open.
        window.action(viewid::kModemStatus)->trigger();
        QCOMPARE(window.viewWindow(viewid::kModemStatus), modem);
        QVERIFY(!modem->isMinimized());
        QCOMPARE(window.workspace()->subWindowList().size(), 8);

        // Close by the view's own button unchecks its item; reopening makes it afresh.
        modem->findChild<QPushButton *>("close")->click();
        QVERIFY(!window.action(viewid::kModemStatus)->isChecked());
        QVERIFY(window.viewWindow(viewid::kModemStatus) == nullptr);
        // closeView() leaves the window to deleteLater(), and no event loop runs here to carry
        // that out. Delivering the pending deletion by hand removes the object, and eight windows
        // less one leaves seven.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(window.workspace()->subWindowList().size(), 7);
        window.action(viewid::kModemStatus)->trigger();
        QVERIFY(window.action(viewid::kModemStatus)->isChecked());

        // Minimize All minimises the views, not the main window.
        window.action(menuid::kMinimizeAll)->trigger();
        for (QMdiSubWindow *sub : window.workspace()->subWindowList()) {
            QVERIFY(sub->isMinimized());
        }
        QVERIFY(!window.isMinimized());
    }

    void openAllAndPollNowWhileSuspended() {
        testsupport::TempRoot root;
        FakeToolCards cards;
        pello::testing::FakeTrace trace;
        MonitorWindow window(cards, &trace);
        QVERIFY(window.start("-1"));
        window.show();
        window.action(menuid::kOpenAll)->trigger();
        for (uint16_t id : pello::kOpenAllOrder) {
            QVERIFY(window.action(id)->isChecked());
        }
        // Open All follows its own list, which leaves the Station List out.
        QVERIFY(!window.action(viewid::kStationList)->isChecked());
        window.action(menuid::kSuspend)->trigger();
        QVERIFY(window.action(menuid::kSuspend)->isChecked());
        QVERIFY(window.monitor().engine().suspended());

        // The loop counts on while suspended but sends nothing.
        window.monitor().engine().passes(1000000);
        QVERIFY(cards.sent.empty());

        // Poll Now updates every open view; the values appear in the value controls.
        cards.replies.push_back(Reply{0, {7, 1, 2, 1, 0, 1}});  // Link Status, first opened
        window.action(menuid::kPollNow)->trigger();
        // Five commands go out for the views that Open All opened. The Polling Meter is among the
        // open views but sends none.
        QCOMPARE(cards.sent.size(), std::size_t{5});
        auto *state = window.viewWindow(viewid::kLinkStatus)->findChild<QLabel *>("value0");
        QVERIFY(state != nullptr);
        // The single queued reply answers the first command, and its first byte, 7, lands in the
        // first value control.
        QCOMPARE(state->text(), QString("7"));
        auto *flush =
            window.viewWindow(viewid::kOperationalStats)->findChild<QPushButton *>("flush");
        QVERIFY(flush != nullptr);
        // Polling is still suspended, yet the flush must go out: the button calls the view with
        // the port and does not pass through the engine.
        flush->click();
        QCOMPARE(cards.sent.back().command(), protocol::command::kFlushOperationalStats);
        // A view whose hasFlush() is false gets no such button at all.
        QVERIFY(window.viewWindow(viewid::kLinkStatus)->findChild<QPushButton *>("flush") ==
                nullptr);
    }

    void theStationListTheMeterAndAutoArrange() {
        testsupport::TempRoot root;
        FakeToolCards cards;
        pello::testing::FakeTrace trace;
        MonitorWindow window(cards, &trace);
        QVERIFY(window.start("-1"));
        window.show();
        window.action(viewid::kStationList)->trigger();
        window.action(viewid::kPollingMeter)->trigger();
        ViewWindow *stations = window.viewWindow(viewid::kStationList);
        auto *list = stations->findChild<QListWidget *>("stations");
        auto *pause = stations->findChild<QPushButton *>("pause");
        QVERIFY(list && pause);
        QCOMPARE(pause->text(), QString("Pause"));
        // Two stations of ten bytes each, with 05 sent ahead of 01. The list must show 01 first,
        // and each line gives the first byte, then the third to fifth, then the second: 05 81 01
        // 02 03 reads as "05 01 02 03 81".
        cards.replies.push_back(Reply{0, {0x05, 0x81, 1, 2, 3, 0, 4, 4, 1, 0,  //
                                          0x01, 0x00, 5, 6, 7, 0, 4, 4, 0, 0}});
        window.action(menuid::kPollNow)->trigger();
        QCOMPARE(list->count(), 2);
        QVERIFY(list->item(0)->text().startsWith("01 05 06 07 00 Disabled Inactive"));
        QVERIFY(list->item(1)->text().startsWith("05 01 02 03 81 Enabled  Active"));
        pause->click();
        QCOMPARE(pause->text(), QString("Continue"));
        // The first poll sent the one command counted below. The meter was open then too, so that
        // count also shows that the meter sends nothing.
        window.action(menuid::kPollNow)->trigger();
        QCOMPARE(cards.sent.size(), std::size_t{1});  // paused: nothing sent

        auto *indicator = window.viewWindow(viewid::kPollingMeter)->findChild<QRadioButton *>();
        QVERIFY(indicator != nullptr);
        // Earlier polls have already reached the meter, so its present state is taken as the
        // starting point and only the change is checked.
        const bool lit = indicator->isChecked();
        window.action(menuid::kPollNow)->trigger();
        QCOMPARE(indicator->isChecked(), !lit);
        // Minimising reaches the core through the window's changeEvent(), and the next tick must
        // then leave the indicator as it was.
        window.viewWindow(viewid::kPollingMeter)->showMinimized();
        window.action(menuid::kPollNow)->trigger();
        QCOMPARE(indicator->isChecked(), !lit);  // minimised: no blinking

        window.action(menuid::kAutoArrange)->trigger();
        QVERIFY(window.action(menuid::kAutoArrange)->isChecked());
        QVERIFY(window.monitor().autoArrange());
    }

    void theTraceItemFollowsTheLibrary() {
        testsupport::TempRoot root;
        FakeToolCards cards;
        pello::testing::FakeTrace trace;
        MonitorWindow window(cards, &trace);
        QVERIFY(window.start("-1"));
        window.action(menuid::kTrace)->trigger();
        QVERIFY(window.action(menuid::kTrace)->isChecked());
        // The fake ends the trace without sending a message, so the mark changes only when
        // refreshChecks() asks again.
        trace.closedByUser();
        window.refreshChecks();  // the trace-closed message
        QVERIFY(!window.action(menuid::kTrace)->isChecked());
        // Neither the user's close nor the refresh may add a trace call of its own.
        QCOMPARE(trace.calls.size(), std::size_t{1});
    }

    void theTraceWindowOpensFromItem109AndItsOwnCloseUnchecksTheItem() {
        testsupport::TempRoot root;
        FakeToolCards cards;
        MonitorWindow window(cards);  // the library's own trace calls and the Qt hook
        QVERIFY(window.start("-1"));
        window.show();
        window.action(menuid::kTrace)->trigger();
        QVERIFY(window.action(menuid::kTrace)->isChecked());
        QCOMPARE(VEXAIsDebugRegistered(), 1);
        QWidget *trace = nullptr;
        // The trace window belongs to the library's side and the monitor offers no access to it,
        // so it is looked up by its title among the top-level widgets.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->windowTitle() == "VEXA Supervisor" && top->isVisible()) {
                trace = top;
            }
        }
        QVERIFY(trace != nullptr);
        QVERIFY(trace->isMinimized());
        // Laid out from the caption height as the library gives it.
        const int cy = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
        // The scale is in tenths and grows once the caption is higher than 20. A height of 20
        // gives scale 10 and a size of 402 by 310; a height of 30 gives scale 15 and 603 by 465.
        const int scale = cy <= 20 ? 10 : cy * 10 / 20;
        QCOMPARE(trace->size(), QSize(scale * 402 / 10, cy * 15 + cy / 2));
        auto *list = trace->findChild<QListWidget *>();
        QVERIFY(list != nullptr);

        // A mailbox call of this process is traced with its name and return code.
        uint8_t block[VEXA_BLOCK_MAX_SIZE] = {0x15};
        const uint8_t rc = VEXAControl(block, 0);
        QStringList lines;
        for (int i = 0; i < list->count(); ++i) {
            lines << list->item(i)->text();
        }
        QCOMPARE(lines.value(0), QString("Trace Initiated..."));
        QCOMPARE(lines.value(1), QString("Card 0  0x15 0x15"));
        // The result of the call is not fixed here. Whatever it returned must appear as two hex
        // digits, 5 as 0x05, under one of the two prefixes.
        QVERIFY2(lines.value(2).startsWith(
                     QString("   VEXA Return Code: 0x%1").arg(rc, 2, 16, QChar('0'))) ||
                     lines.value(2).startsWith(
                         QString("   KOVA Return Code: 0x%1").arg(rc, 2, 16, QChar('0'))),
                 qPrintable(lines.join(" | ")));
        // The newest line must be the current one, so the list follows the trace.
        QCOMPARE(list->currentRow(), list->count() - 1);
        QCOMPARE(trace->findChild<QPushButton *>()->text(), QString("CLEAR"));
        trace->findChild<QPushButton *>()->click();
        QCOMPARE(list->count(), 0);

        // Its own close: the library notifies the monitor, which unchecks the item.
        trace->close();
        QCOMPARE(VEXAIsDebugRegistered(), 0);
        // Unlike the test with the fake, this one never calls refreshChecks() itself, so the
        // cleared mark proves that the closing message reached traceMessage().
        QVERIFY(!window.action(menuid::kTrace)->isChecked());
    }

    void configureRefusesThenAccepts() {
        testsupport::TempRoot root;
        FakeToolCards cards;
        pello::testing::FakeTrace trace;
        MonitorWindow window(cards, &trace);
        QVERIFY(window.start("-1"));
        window.show();
        QString refusal;
        bool keptOpen = false;
        // This has to be set up before the menu item is triggered: configure() blocks in exec()
        // until the dialog ends, so the steps run from inside its event loop.
        qtui::testing::whenModal([&](QWidget *dialog) {
            dialog->findChild<QLineEdit *>("loopThousands")->setText("0");
            // The outer callback has returned when the box appears, so its parameter is captured
            // by value. The test's own variables may go by reference, since the trigger below is
            // still waiting.
            whenBox([&, dialog](QMessageBox *box) {
                refusal = box->windowTitle();
                box->button(QMessageBox::Ok)->click();
                // The box is still inside its own event loop when its button is clicked, so the
                // second attempt is put off until that click has been handled.
                QTimer::singleShot(0, dialog, [&, dialog] {
                    keptOpen = dialog->isVisible();
                    dialog->findChild<QLineEdit *>("loopThousands")->setText("5");
                    QMetaObject::invokeMethod(dialog, "accept");
                });
            });
            // Queued, so that this callback returns before accept() opens the message box and
            // waits on it.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        });
        window.action(menuid::kConfigure)->trigger();
        QCOMPARE(refusal, QString("Configuration Entry(s) Invalid"));
        QVERIFY(keptOpen);
        // The refused "0" must leave no trace, and the accepted "5" counts in thousands, which
        // makes 5000.
        QCOMPARE(window.monitor().engine().settings().loopCount, 5000u);
    }
};

// The test class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included after it.
QTEST_MAIN(MonitorWindowTest)
#include "MonitorWindowTest.moc"
