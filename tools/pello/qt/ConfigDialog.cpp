/*
 * Shows the polling settings as text fields and a check box, and hands the edited form back when
 * OK is pressed. The rules are not here: openConfigForm supplies the starting texts from the
 * engine, and acceptConfigForm judges the entries and says whether the dialog may end. The engine,
 * settings and message port are held by reference and must outlive the dialog.
 */
#include "tools/pello/qt/ConfigDialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kova::pello {

ConfigDialog::ConfigDialog(PollingEngine &engine, PelloSettings &settings, ui::UiPort &ui,
                           QWidget *parent)
    : QDialog(parent), engine_(engine), settings_(settings), ui_(ui) {
    setWindowTitle(kConfigCaption);
    setFont(QFont("MS Sans Serif", 8));
    const ConfigForm form = openConfigForm(engine);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        "Statistics polling interval in 1000's: (If timer not used - recommend 10)", this));
    loop_ = new QLineEdit(QString::fromStdString(form.loopThousands), this);
    loop_->setObjectName("loopThousands");  // 102
    layout->addWidget(loop_);
    auto *group = new QGroupBox("Polling using system timer", this);  // 106
    auto *inner = new QVBoxLayout(group);
    inner->addWidget(new QLabel("Polling interval (ms):", group));
    ms_ = new QLineEdit(QString::fromStdString(form.intervalMs), group);
    ms_->setObjectName("intervalMs");  // 104
    inner->addWidget(ms_);
    timer_ = new QCheckBox("Enable timer", group);  // 105
    timer_->setObjectName("enableTimer");
    timer_->setChecked(form.enableTimer);
    inner->addWidget(timer_);
    auto *state = new QLabel(QString::fromStdString(form.timerState), group);  // 200
    state->setObjectName("timerState");
    inner->addWidget(state);
    auto *note = new QLabel(
        "If disabled, a loop counter is used for polling using the interval specified at the "
        "top.  If enabled, an attempt will be made to install a system timer, which is a "
        "limited resource.  If no timers are available, the loop counter will be used instead.",
        group);
    note->setWordWrap(true);
    inner->addWidget(note);
    layout->addWidget(group);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &ConfigDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void ConfigDialog::accept() {
    // The entries go over as typed, with the loop count still in thousands: "5" ends as a loop
    // count of 5000. The last field is the timer state, which is only displayed, so it goes back
    // empty.
    const ConfigForm form{loop_->text().toStdString(), ms_->text().toStdString(),
                          timer_->isChecked(), ""};
    // The base accept() is what ends the dialog, so a refusal leaves it open with the user's
    // entries still in the fields.
    if (acceptConfigForm(form, engine_, settings_, ui_)) {
        QDialog::accept();
    }
}

void ConfigDialog::closeEvent(QCloseEvent *event) {
    // Ignoring the event keeps the dialog on screen; accept and reject end it without passing
    // through this handler.
    event->ignore();
}

}  // namespace kova::pello
