// The loader's window driven through its real widgets under the offscreen platform: Card
// Select, Load with the list growing while the load runs and the commands disabled until it
// ends, the 99-line list, About.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "common/qt/SelCardDialog.h"
#include "common/qt/tests/WhenModal.h"
#include "tests/support/TempRoot.h"
#include "tools/galvor/qt/AutoLoad.h"
#include "tools/galvor/qt/LoaderWindow.h"
#include "tools/galvor/qt/tests/GatedCards.h"

using namespace kova;
using galvor::LoaderWindow;
using galvor::testing::GatedCards;
using qtui::testing::whenModal;

namespace {

// Copies the row texts from top to bottom, and gives an empty list for an empty widget. Each call
// takes a new snapshot, so a QTRY macro around it sees lines that arrive while it polls.
QStringList items(QListWidget *list) {
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) {
        lines << list->item(i)->text();
    }
    return lines;
}

}  // namespace

// QtTest uses one object for all the slots and runs init() before and cleanup() after each of
// them, so every test starts with new cards and a new root. A load stops in GatedCards::control()
// until cards->open(), so a test that presses Load has to open the gate or the load never ends.
class LoaderWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<testsupport::TempRoot> root;
    // A plain member that init() doesn't create again, unlike its neighbours. The cards hold a
    // reference to it, so it has to outlive them.
    platform::ManualClock clock;
    std::unique_ptr<platform::ScopedClock> scopedClock;
    std::unique_ptr<GatedCards> cards;

    void configure() { galvor::testing::configureTwoCards(*root, *cards); }

    // Finds a widget by its object name and type. The result is null when nothing matches, and the
    // tests use it unchecked, so renaming a widget in the window breaks them here.
    static QPushButton *button(LoaderWindow &window, const char *name) {
        return window.findChild<QPushButton *>(name);
    }
    static QListWidget *list(LoaderWindow &window) {
        return window.findChild<QListWidget *>("messages");
    }

  private slots:
    // The order matters: configure() writes the firmware image under the root and adds cards 0 and
    // 2 to the card model, so both must exist by then.
    void init() {
        root = std::make_unique<testsupport::TempRoot>();
        scopedClock = std::make_unique<platform::ScopedClock>(clock);
        cards = std::make_unique<GatedCards>(clock);
        configure();
    }

    // Takes things down in the reverse order of init(), so the cards go while the clock and the
    // root they were set up with are still there.
    void cleanup() {
        cards.reset();
        scopedClock.reset();
        root.reset();
    }

    // Two threads take part: the worker blocks at the gate inside the card model while this one
    // inspects the window, and only cards->open() lets the load finish. Checks on the state during
    // the load therefore belong before that call.
    void cardSelectThenLoadOnTheWorkerThread() {
        LoaderWindow window(galvor::galvor380(), *cards);
        QVERIFY(window.start());
        window.show();
        QCOMPARE(window.windowTitle(), QString("GALVORer T380 (Card 0)"));
        QTRY_COMPARE(items(list(window)), QStringList{"Card 0 is available for loading."});

        // The handler has to be in place before the click, because click() comes back only when
        // the modal dialog has closed. The new title is checked right after it.
        whenModal([](QWidget *modal) {
            auto *dialog = qobject_cast<qtui::SelCardDialog *>(modal);
            QVERIFY(dialog != nullptr);
            auto *cardsList = qobject_cast<QComboBox *>(dialog->control(101));
            QCOMPARE(cardsList->count(), 2);
            QCOMPARE(cardsList->currentText(), QString(" 0"));
            // The entries are the configured cards 0 and 2, so index 1 means card 2 and not card
            // 1.
            cardsList->setCurrentIndex(1);
            qobject_cast<QPushButton *>(dialog->control(1))->click();
        });
        button(window, "cardSelect")->click();
        QCOMPARE(window.windowTitle(), QString("GALVORer T380 (Card 2)"));
        QTRY_COMPARE(list(window)->count(), 2);
        QCOMPARE(list(window)->item(1)->text(), QString("Card 2 is available for loading."));

        button(window, "load")->click();
        // Checked without polling: the title and the loading state have to change within the click
        // itself, before the worker thread has reported anything.
        QCOMPARE(window.windowTitle(), QString("LOADING Card 2..."));
        QVERIFY(window.loading());
        // The load waits at the mailbox; the lines so far are already in the list.
        QTRY_VERIFY(cards->waiting());
        // waiting() tells where the worker thread is, not what the widget shows, so the lines are
        // polled for while events are delivered.
        QTRY_VERIFY(items(list(window)).contains("Downloading configuration file...") ||
                    items(list(window)).contains("Warning: no configuration file specified."));
        const int linesDuringLoad = list(window)->count();
        QVERIFY(items(list(window)).contains("Verifying code..."));
        // The list keeps its newest line current. Rows count from 0, so with n lines that is row n
        // - 1.
        QCOMPARE(list(window)->currentRow(), linesDuringLoad - 1);
        for (const char *name : {"cardSelect", "load", "quit"}) {
            QVERIFY2(!button(window, name)->isEnabled(), name);
        }
        QVERIFY(!window.findChild<QAction *>("about")->isEnabled());
        // A running load makes the window refuse to close, since the worker is still using the
        // cards.
        window.close();
        QVERIFY(window.isVisible());
        button(window, "load")->click();  // disabled: no second load

        cards->open();
        QTRY_VERIFY(!window.loading());
        QTRY_COMPARE(list(window)->item(list(window)->count() - 1)->text(),
                     QString("Finished loading the card."));
        QVERIFY(list(window)->count() > linesDuringLoad);
        QCOMPARE(window.windowTitle(), QString("GALVORer T380 (Card 2)"));
        for (const char *name : {"cardSelect", "load", "quit"}) {
            QVERIFY2(button(window, name)->isEnabled(), name);
        }
        // Read only after the load has ended, because the worker's calls to prepareForLoading()
        // append to this list without a lock. The single "prepare 2" also shows that the click on
        // the disabled button started nothing.
        QCOMPARE(cards->count("prepare 2"), 1u);
        QCOMPARE(cards->count("complete 2"), 1u);

        button(window, "quit")->click();
        QTRY_VERIFY(!window.isVisible());
        QCOMPARE(cards->count("cleanup"), 1u);
    }

    // Picks the other card before cancelling. Without that step the test would pass even if Cancel
    // took over the selection.
    void cardSelectCancelChangesNothing() {
        LoaderWindow window(galvor::galvor380(), *cards);
        QVERIFY(window.start());
        window.show();
        QTRY_COMPARE(list(window)->count(), 1);
        whenModal([](QWidget *modal) {
            auto *dialog = qobject_cast<qtui::SelCardDialog *>(modal);
            qobject_cast<QComboBox *>(dialog->control(101))->setCurrentIndex(1);
            qobject_cast<QPushButton *>(dialog->control(2))->click();
        });
        button(window, "cardSelect")->click();
        // Delivers what is already queued, so that an unwanted status line would be in the list
        // before the count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(window.windowTitle(), QString("GALVORer T380 (Card 0)"));
        QCOMPARE(int(window.app().currentCard()), 0);
        QCOMPARE(list(window)->count(), 1);
    }

    void theListKeepsNinetyNineLines() {
        // The gate never closes again once open, so this one call lets all 15 loads run through.
        cards->open();
        LoaderWindow window(galvor::galvor380(), *cards);
        QVERIFY(window.start());
        for (int i = 0; i < 15; ++i) {
            button(window, "load")->click();
            // Load is disabled while a load runs and a click on it is then lost, so each pass has
            // to wait or fewer than 15 loads would run.
            QTRY_VERIFY(!window.loading());
        }
        QTRY_COMPARE(list(window)->item(list(window)->count() - 1)->text(),
                     QString("Finished loading the card."));
        // 1 status line and 15 loads of 7 lines: the oldest 7 are gone.
        QCOMPARE(list(window)->count(), 99);
        QCOMPARE(int(window.messages().count()), 99);
        // The widget and messages() each hold 99 lines. Comparing their first lines shows that
        // both dropped from the same end: of 1 + 15 * 7 = 106 lines, the status line and the first
        // six of the first load.
        QCOMPARE(items(list(window)).front(),
                 QString::fromStdString(window.messages().lines().front()));
        QVERIFY(!items(list(window)).contains("Card 0 is available for loading."));
    }

    void autoLoadDialogShowsTheCardAndLineAndCancelAsksToStop() {
        galvor::AutoLoadDialog dialog(galvor::galvor440());
        QCOMPARE(dialog.windowTitle(), QString("GALVOR440 Automated Loading Service"));
        dialog.show();
        dialog.setCardNumber(5);
        dialog.setStatus("Verifying code...");
        QCOMPARE(dialog.findChild<QLabel *>("id110")->text(), QString("5"));
        QCOMPARE(dialog.findChild<QLabel *>("id101")->text(), QString("Verifying code..."));
        QSignalSpy cancel(&dialog, &galvor::AutoLoadDialog::cancelRequested);
        // Escape would reject and hide a plain QDialog. Here it has to come out as one
        // cancelRequested signal and nothing more.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(cancel.count(), 1);
        // The dialog stays until the loads end; the cancel only sets the stop flag.
        QVERIFY(dialog.isVisible());
    }

    void aboutBoxAndInitializationFailure() {
        LoaderWindow window(galvor::galvor310_95(), *cards);
        QVERIFY(window.start());
        QString caption, text;
        // Capturing the locals by reference works because trigger() returns only after the box has
        // been dismissed, so they are still alive when the handler fills them.
        whenModal([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box != nullptr);
            caption = box->windowTitle();
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        window.findChild<QAction *>("about")->trigger();
        QCOMPARE(caption, QString("About GALVORer v1.1(95) (Core v1.1)"));
        QVERIFY(text.startsWith("GALVOR for Win95 - BSCV2 Code Loader\n"));

        // The first window has already started with the default result of 1, so only the second
        // one meets the failing setup().
        cards->setupResult = 0;
        LoaderWindow failing(galvor::galvor380(), *cards);
        whenModal([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box != nullptr);
            caption = box->windowTitle();
            box->button(QMessageBox::Ok)->click();
        });
        QVERIFY(!failing.start());
        QCOMPARE(caption, QString("Initialization Failure"));
    }
};

QTEST_MAIN(LoaderWindowTest)
#include "LoaderWindowTest.moc"
