// The automated mode with its dialog, driven under the offscreen platform as the program runs
// it: the event loop ends by itself after the last card, after the "Loader Message" box is
// answered, and after a stop (the dialog's cancel or a stop signal) once the card being
// loaded is finished; a stop signal also answers an open box.
#include <poll.h>
#include <signal.h>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "common/qt/tests/WhenModal.h"
#include "platform/StopSignals.h"
#include "tools/galvor/LoaderApp.h"
#include "tools/galvor/qt/AutoLoad.h"
#include "tools/galvor/qt/tests/GatedCards.h"

using namespace kova;
using galvor::runAutomatedWindowed;
using galvor::testing::GatedCards;

namespace {

galvor::AutoLoadDialog *autoLoadDialog() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<galvor::AutoLoadDialog *>(widget);
        if (dialog != nullptr && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Runs step on the event loop every 10 ms until it gives true.
void repeatUntil(std::function<bool()> step) {
    QTimer::singleShot(10, [step] {
        if (!step()) {
            repeatUntil(step);
        }
    });
}

// True once the stop signal's wake-up was taken by the event loop, which sets the stop flag
// in the same step.
bool stopSignalTaken() {
    pollfd entry{platform::stopSignalDescriptor(), POLLIN, 0};
    return ::poll(&entry, 1, 0) == 0;
}

}  // namespace

class AutoLoadTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<testsupport::TempRoot> root;
    platform::ManualClock clock;
    std::unique_ptr<platform::ScopedClock> scopedClock;
    std::unique_ptr<GatedCards> cards;

  private slots:
    void init() {
        root = std::make_unique<testsupport::TempRoot>();
        scopedClock = std::make_unique<platform::ScopedClock>(clock);
        cards = std::make_unique<GatedCards>(clock);
        galvor::testing::configureTwoCards(*root, *cards);
    }

    void cleanup() {
        cards.reset();
        scopedClock.reset();
        root.reset();
    }

    void theProgramEndsAfterItsCards() {
        cards->open();
        QCOMPARE(runAutomatedWindowed(galvor::galvor380(), *cards, "-0 -2"), galvor::kExitLoaded);
        QCOMPARE(cards->count("complete 0"), 1u);
        QCOMPARE(cards->count("complete 2"), 1u);
        QCOMPARE(cards->count("cleanup"), 1u);
        QVERIFY(autoLoadDialog() == nullptr);
    }

    void aFailedLoadEndsTheProgramOnceItsBoxIsAnswered() {
        cards->open();
        QString caption, text;
        qtui::testing::pressOkOnNextBox(&caption, &text);
        QCOMPARE(runAutomatedWindowed(galvor::galvor380(), *cards, "-9 -0"),
                 galvor::kExitLoadFailed);
        QCOMPARE(caption, QString("Loader Message"));
        QVERIFY(text.startsWith("ERROR(S) OCCURRED WHILE LOADING\nIt is advised"));
        QCOMPARE(cards->count("complete 0"), 1u);
        QCOMPARE(cards->count("cleanup"), 1u);
    }

    void aDriverThatCannotBeOpenedEndsTheProgramAfterItsBox() {
        cards->setupResult = 0;
        QString caption;
        qtui::testing::pressOkOnNextBox(&caption);
        QCOMPARE(runAutomatedWindowed(galvor::galvor380(), *cards, "-0"),
                 galvor::kExitDriverUnavailable);
        QCOMPARE(caption, QString("Initialization Failure"));
        QCOMPARE(cards->count("prepare 0"), 0u);
    }

    void aStopFinishesTheCardBeingLoadedAndEnds_data() {
        QTest::addColumn<int>("signalNumber");  // 0: the dialog's cancel (Escape)
        QTest::newRow("cancel") << 0;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void aStopFinishesTheCardBeingLoadedAndEnds() {
        QFETCH(int, signalNumber);
        // Card 0's load waits at the mailbox while the stop comes; then the gate opens.
        repeatUntil([this, signalNumber] {
            if (!cards->waiting()) {
                return false;
            }
            if (signalNumber == 0) {
                QTest::keyClick(autoLoadDialog(), Qt::Key_Escape);
                cards->open();
            } else {
                ::raise(signalNumber);
                repeatUntil([this] {
                    if (!stopSignalTaken()) {
                        return false;
                    }
                    cards->open();
                    return true;
                });
            }
            return true;
        });
        QCOMPARE(runAutomatedWindowed(galvor::galvor380(), *cards, "-0 -2"), galvor::kExitStopped);
        QCOMPARE(cards->count("complete 0"), 1u);
        QCOMPARE(cards->count("prepare 2"), 0u);
        QCOMPARE(cards->count("cleanup"), 1u);
    }

    void aStopSignalAnswersTheOpenBox() {
        cards->open();
        QString caption;
        qtui::testing::whenModal([&caption](QWidget *modal) {
            caption = modal->windowTitle();
            ::raise(SIGTERM);
        });
        QCOMPARE(runAutomatedWindowed(galvor::galvor380(), *cards, "-9"), galvor::kExitLoadFailed);
        QCOMPARE(caption, QString("Loader Message"));
    }
};

QTEST_MAIN(AutoLoadTest)
#include "AutoLoadTest.moc"
