// The tester's window driven through its real widgets under the offscreen platform: the
// start-up state of the boxes, Write with the chosen flags, Add filling both station boxes,
// the constant-string length check, About, and the card given up at the end.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include "common/cardselect/tests/FakeToolCards.h"
#include "common/protocol/Commands.h"
#include "common/qt/tests/WhenModal.h"
#include "tests/support/TempRoot.h"
#include "tools/solka/qt/TesterWindow.h"

using namespace kova;
using cardselect::testing::FakeToolCards;
using solka::TesterWindow;

class TesterWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void buttonsBoxesAndTheEnd() {
        testsupport::TempRoot root;
        FakeToolCards cards;
        {
            // The inner braces end the window's life before the last two checks, so those see the
            // calls made up to and including its destruction. The temporary root and the fake
            // cards are declared outside and outlive it.
            TesterWindow window(cards);
            // The command line names card 6, and the same number must turn up in the title and in
            // the deregister call at the end.
            QVERIFY(window.start("-6"));
            window.show();
            QCOMPARE(window.windowTitle(), QString("Basic Functions BSC Tester (Card 6)"));
            auto edit = [&](const char *name) { return window.findChild<QLineEdit *>(name); };
            auto click = [&](const char *name) { window.findChild<QPushButton *>(name)->click(); };
            auto *result = window.findChild<QLabel *>("result");
            QCOMPARE(edit("readStation")->text(), QString("00"));
            QCOMPARE(edit("writeStation")->text(), QString("00"));
            QVERIFY(window.findChild<QCheckBox *>("dtr")->isChecked());
            QVERIFY(window.findChild<QCheckBox *>("rts")->isChecked());
            QVERIFY(window.findChild<QRadioButton *>("etx")->isChecked());
            QCOMPARE(edit("text")->maxLength(), 999);

            // DTR stays checked, so the data byte keeps bit 0x01 alone.
            window.findChild<QCheckBox *>("rts")->setChecked(false);
            click("modem");
            QCOMPARE(cards.sent.back().command(), protocol::command::kSetModemStatus);
            QCOMPARE(cards.sent.back().data()[0], uint8_t{0x01});

            // Transparent text adds flag 0x01 and ITB adds 0x04, hence 0x05 below. The three hex
            // tokens give a length of 3.
            window.findChild<QCheckBox *>("transparent")->setChecked(true);
            window.findChild<QRadioButton *>("itb")->setChecked(true);
            edit("text")->setText("40 41 42");
            click("write");
            QCOMPARE(cards.sent.back().bscFlags(), uint8_t{0x05});
            QCOMPARE(cards.sent.back().length(), uint16_t{3});
            QCOMPARE(result->text(),
                     QString("Return code: 0x00 - The action was performed successfully"));

            // 4001 is one above the longest constant string. The number of sent blocks is noted
            // before the click to prove that the refusal comes before anything reaches the card.
            edit("fillLength")->setText("4001");
            const auto sent = cards.sent.size();
            click("constant");
            QCOMPARE(result->text(), QString(solka::kLengthOutOfRange));
            QCOMPARE(cards.sent.size(), sent);

            // The hook plays the card's part and puts the assigned number into the reply. It is
            // taken out again after the checks, or it would alter the replies to later commands
            // too.
            cards.onReply = [](protocol::CommandBlock &block) { block.setStation(0x1C); };
            edit("poll")->setText("40");
            edit("select")->setText("60");
            edit("device")->setText("7F");
            click("add");
            QCOMPARE(edit("readStation")->text(), QString("1C"));
            QCOMPARE(edit("writeStation")->text(), QString("1C"));
            QCOMPARE(result->text(),
                     QString("Return code: 0x00 - Successfully added station number 1C (hex)"));
            cards.onReply = nullptr;

            QString caption;
            // The press on OK is arranged before the action is triggered, because the modal box
            // holds up the caller until it is closed.
            qtui::testing::pressOkOnNextBox(&caption);
            window.findChild<QAction *>("about")->trigger();
            QCOMPARE(caption, QString("About The SOLKAer v1.0nt"));

            click("exit");
            QVERIFY(!window.isVisible());
        }
        // The order matters: the card is given up first and the library cleaned up last.
        QCOMPARE(cards.calls.back(), std::string("cleanup"));
        QCOMPARE(cards.calls.at(cards.calls.size() - 2), std::string("deregister 6"));
    }
};

QTEST_MAIN(TesterWindowTest)
#include "TesterWindowTest.moc"
