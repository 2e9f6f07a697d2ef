// The SELCARD dialog driven through its real widgets, on its own and through the UI port.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "common/cardselect/SelCard.h"
#include "common/qt/QtUi.h"
#include "common/qt/SelCardDialog.h"
#include "tests/support/TempRoot.h"

using kova::qtui::QtUi;
using kova::qtui::SelCardDialog;
using kova::ui::CardSelectionRequest;

namespace {

// Cards 1, 3 and 12 are listed and card 3, at index 1, is current. The startup card 7 is not among
// the listed ones, so a check on it cannot be met by a list entry.
CardSelectionRequest request(bool reduced) {
    CardSelectionRequest r;
    r.cards = {1, 3, 12};
    r.currentCard = 3;
    r.startupCard = 7;
    r.askOnStartup = true;
    r.reduced = reduced;
    return r;
}

// Runs action on the modal dialog once it is shown.
void whenModal(std::function<void(SelCardDialog *)> action) {
    // The timer fires only once an event loop runs, so a test must call this before the blocking
    // call that opens the dialog.
    QTimer::singleShot(0, [action] {
        auto *dialog = qobject_cast<SelCardDialog *>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            // The cast gives null both when no modal widget is up and when it is of another class,
            // and either way the check repeats 10 ms later. The lambda holds its own copy of
            // action because the call that queued it has returned by then.
            QTimer::singleShot(10, [action] { whenModal(action); });
            return;
        }
        action(dialog);
    });
}

// Gives null when the control found under the id is not a T, so the type named by the caller is
// part of the check.
template <class T>
T *controlOf(SelCardDialog *dialog, int id) {
    return qobject_cast<T *>(dialog->control(id));
}

}  // namespace

// Qt Test runs each private slot as a test of its own. The first two build the dialog directly and
// read it without showing it; the others go through QtUi, whose call blocks until the window is
// answered, so the answer is queued beforehand. Control ids: 101 card list, 102 default box, 103
// startup card label, 104 ask box, 1 OK, 2 Cancel.
class SelCardDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void fullFormShowsItsControls() {
        SelCardDialog dialog(request(false));
        QCOMPARE(dialog.windowTitle(), QString("New KOVA Card"));
        auto *list = controlOf<QComboBox>(&dialog, 101);
        QVERIFY(list != nullptr);
        QCOMPARE(list->count(), 3);
        // Entries are padded to two characters: card 1 reads " 1", while 12 fills the width.
        QCOMPARE(list->itemText(0), QString(" 1"));
        QCOMPARE(list->itemText(2), QString("12"));
        QCOMPARE(list->currentText(), QString(" 3"));
        QCOMPARE(controlOf<QLabel>(&dialog, 103)->text(), QString("7"));
        QVERIFY(controlOf<QCheckBox>(&dialog, 104)->isChecked());
        QCOMPARE(controlOf<QCheckBox>(&dialog, 104)->text(),
                 QString("Always ask for card number on program startup"));
        QVERIFY(controlOf<QCheckBox>(&dialog, 102)->isEnabled());
        QVERIFY(!controlOf<QCheckBox>(&dialog, 102)->isChecked());
        QCOMPARE(controlOf<QPushButton>(&dialog, 1)->text(), QString("OK"));
        QCOMPARE(controlOf<QPushButton>(&dialog, 2)->text(), QString("Cancel"));
    }

    void reducedFormHasNoAskBoxAndADisabledDefaultBox() {
        auto r = request(true);
        r.startupCard = 0;
        SelCardDialog dialog(r);
        // The request still has askOnStartup set, so it is the reduced form alone that drops the
        // box.
        QVERIFY(dialog.control(104) == nullptr);
        QVERIFY(!controlOf<QCheckBox>(&dialog, 102)->isEnabled());
        QCOMPARE(controlOf<QLabel>(&dialog, 103)->text(), QString("0"));
    }

    void choosingAnEntryAndOk() {
        QtUi ui;
        whenModal([](SelCardDialog *dialog) {
            controlOf<QComboBox>(dialog, 101)->setCurrentIndex(2);
            controlOf<QPushButton>(dialog, 1)->click();
        });
        const auto selection = ui.selectCard(request(false));
        QVERIFY(selection.ok);
        QCOMPARE(int(selection.card), 12);
        // The result is the card number plus one, 12 giving 13, which keeps 0 free for Cancel.
        QCOMPARE(selection.result(), 13);
        QVERIFY(selection.askOnStartup);
    }

    void okWithoutAChangeKeepsTheCurrentCardEvenWhenUnlisted() {
        QtUi ui;
        auto r = request(true);
        r.currentCard = 9;  // not configured, so not listed
        whenModal([](SelCardDialog *dialog) { controlOf<QPushButton>(dialog, 1)->click(); });
        // Card 9 has no list entry to be read back from, yet OK returns 9 + 1 = 10.
        QCOMPARE(ui.selectCard(r).result(), 10);
    }

    void closeIsSwallowedAndCancelGivesZero() {
        QtUi ui;
        bool stillOpen = false;
        whenModal([&stillOpen](SelCardDialog *dialog) {
            // Visibility is recorded right after the close request, and Cancel is then what ends
            // the blocking selectCard call.
            dialog->close();
            stillOpen = dialog->isVisible();
            controlOf<QPushButton>(dialog, 2)->click();
        });
        QCOMPARE(ui.selectCard(request(false)).result(), 0);
        QVERIFY(stillOpen);
    }

    void okStoresTheDefaultThroughTheCardSelectionLogic() {
        kova::testsupport::TempRoot root;
        kova::cardselect::ToolSettings settings("pello.ini");
        // This stored default is what the label 103 must show when the dialog opens.
        settings.writeDefaultCardNumber(1);
        QtUi ui;
        whenModal([](SelCardDialog *dialog) {
            QCOMPARE(controlOf<QLabel>(dialog, 103)->text(), QString("1"));
            controlOf<QComboBox>(dialog, 101)->setCurrentIndex(1);
            controlOf<QCheckBox>(dialog, 102)->setChecked(true);
            controlOf<QCheckBox>(dialog, 104)->setChecked(true);
            controlOf<QPushButton>(dialog, 1)->click();
        });
        uint8_t ask = 0;
        // Cards 1 and 3 configured; card 3 is in use.
        const int result = kova::cardselect::SelCardDlg(ui, 0x000A0008, 3, settings, ask);
        // Index 1 of the list is card 3, so the result is 3 + 1 = 4. The ticked default box makes
        // 3 replace the stored 1.
        QCOMPARE(result, 4);
        QCOMPARE(int(settings.defaultCardNumber()), 3);
        QCOMPARE(int(ask), 1);
        QCOMPARE(int(settings.askForCardOnStartup()), 1);
    }

    void messageBoxAnswersWithTheButtonClicked() {
        QtUi ui;
        // whenModal accepts only a SelCardDialog, so the message box needs a timer of its own.
        QTimer::singleShot(0, [] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            QCOMPARE(box->windowTitle(), QString("Caption"));
            QCOMPARE(box->text(), QString("Text"));
            QCOMPARE(box->icon(), QMessageBox::Warning);
            // The last argument of messageBox, 1, counts from zero and makes the second button,
            // No, the default. Clicking Yes then shows that the answer follows the click and not
            // the default.
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
            box->button(QMessageBox::Yes)->click();
        });
        QCOMPARE(ui.messageBox("Caption", "Text", kova::ui::Buttons::YesNo,
                               kova::ui::Icon::Exclamation, 1),
                 kova::ui::Answer::Yes);
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included below.
QTEST_MAIN(SelCardDialogTest)
#include "SelCardDialogTest.moc"
