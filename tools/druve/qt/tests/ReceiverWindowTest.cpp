// The receiver's window driven through its real widgets under the offscreen platform: the
// basic commands, the timer's reads with the dump and the indicator, About, and the card given
// up at the end.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include "platform/Clock.h"
#include "common/qt/tests/WhenModal.h"
#include "tests/support/TempRoot.h"
#include "tools/druve/qt/ReceiverWindow.h"
#include "common/cardselect/tests/FakeToolCards.h"

using namespace kova;
using druve::ReceiverWindow;
using cardselect::testing::FakeToolCards;
using cardselect::testing::Reply;

// Holds one scenario in a single slot; each step builds on the state the previous one left, so the
// order of the steps matters.
class ReceiverWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void commandsReadsAndTheEnd() {
        testsupport::TempRoot root;
        // Time for the receiver moves only when the test advances this clock, while the window's
        // timer runs in real time.
        platform::ManualClock clock(5000);
        platform::ScopedClock scopedClock(clock);
        FakeToolCards cards;
        {
            // The inner block destroys the window before the final checks, since it is the
            // destructor that gives the card up.
            ReceiverWindow window(cards);
            QVERIFY(window.start("-4"));
            window.show();
            QCOMPARE(window.windowTitle(),
                     QString("DRUVE - Receive for BSCV2 (P-T-P/Passive) (Card 4)"));
            QCOMPARE(window.font().family(), QString("Courier"));
            auto *result = window.findChild<QLabel *>("result");
            auto *dump = window.findChild<QPlainTextEdit *>("dump");
            auto *polling = window.findChild<QRadioButton *>("polling");
            QVERIFY(result && dump && polling);
            QVERIFY(dump->isReadOnly());

            window.findChild<QPushButton *>("openLink")->click();
            QCOMPARE(result->text(),
                     QString("Return code: 0x00 - The action was performed successfully"));
            // Opening the link starts polling but sends no read, so the indicator has not flipped
            // yet.
            QVERIFY(!polling->isChecked());

            // The window's timer runs the poll step: once 200 ms have passed, the read comes.
            cards.replies.push_back(Reply{0, {0x40, 0x41, 0x42}});
            clock.advance(201);
            // The read comes from the real timer, so the test has to let the event loop run until
            // the text changes.
            QTRY_COMPARE(result->text(), QString("Return code: 0x00 - Frames received: 1"));
            QCOMPARE(dump->toPlainText(), QString("Length: 3\n0000  40 41 42 \n"));
            QVERIFY(polling->isChecked());
            // Nothing received: the indicator blinks, the rest stays.
            clock.advance(201);
            // No reply was queued, so this read finds nothing; the indicator still flips back,
            // which proves that a read was sent.
            QTRY_VERIFY(!polling->isChecked());
            QCOMPARE(result->text(), QString("Return code: 0x00 - Frames received: 1"));

            window.findChild<QPushButton *>("closeLink")->click();
            const auto sentBefore = cards.sent.size();
            clock.advance(1000);
            // Long enough for about five timer ticks, and the manual clock is far past the
            // spacing, so only the closed link holds the reads back.
            QTest::qWait(50);
            QCOMPARE(cards.sent.size(), sentBefore);  // polling is off: no reads

            cards.replies.push_back(Reply{0, std::vector<uint8_t>(8, 2)});
            window.findChild<QPushButton *>("commErrors")->click();
            QCOMPARE(result->text(),
                     QString("Return code: 0x00 -   2   2   2   2   2   2   2   2 "));

            QString caption;
            // Arranged before the trigger, because the modal box blocks the call that opens it
            // until somebody presses OK.
            qtui::testing::pressOkOnNextBox(&caption);
            window.findChild<QAction *>("about")->trigger();
            QCOMPARE(caption, QString("About DRUVE (BSCV2) v1.0nt"));

            window.findChild<QPushButton *>("exit")->click();
            // The window is only hidden here; the card is still registered until the block ends.
            QVERIFY(!window.isVisible());
        }
        QCOMPARE(cards.calls.back(), std::string("cleanup"));
        // Deregistering must come before the cleanup, which is the very last call.
        QCOMPARE(cards.calls.at(cards.calls.size() - 2), std::string("deregister 4"));
    }
};

QTEST_MAIN(ReceiverWindowTest)
#include "ReceiverWindowTest.moc"
