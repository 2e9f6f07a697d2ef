/*
 * Builds the dialog from a request and turns the state of its controls into a CardSelection. The
 * chosen card is kept apart from the list: chosen_ starts as the request's current card and
 * changes only when selectionChanged reads a valid number from a newly picked entry. The other
 * choices are read from the check boxes when selection() is called.
 */
#include "common/qt/SelCardDialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kova::qtui {

namespace {

// control() finds a widget by this property. A widget without it reads as 0, so 0 must not be used
// as an id.
void tag(QWidget *widget, int id) {
    widget->setProperty("controlId", id);
    widget->setObjectName(QStringLiteral("id%1").arg(id));
}

}  // namespace

SelCardDialog::SelCardDialog(const ui::CardSelectionRequest &request, QWidget *parent)
    : QDialog(parent), chosen_(request.currentCard) {
    setWindowTitle(QStringLiteral("New KOVA Card"));
    setModal(true);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("New card number:")), 0, 0);
    cards_ = new QComboBox;
    tag(cards_, 101);
    for (uint8_t card : request.cards) {
        // Card 5 is listed as " 5", padded to line up; selectionChanged trims the blank.
        cards_->addItem(QString::asprintf("%2d", card));
        if (card == request.currentCard) {
            cards_->setCurrentIndex(cards_->count() - 1);
        }
    }
    // A combo box selects its first entry by itself. When the current card is not listed, nothing
    // may appear chosen.
    if (std::find(request.cards.begin(), request.cards.end(), request.currentCard) ==
        request.cards.end()) {
        cards_->setCurrentIndex(-1);
    }
    grid->addWidget(cards_, 0, 1);
    setDefault_ = new QCheckBox(QStringLiteral("Set as default on startup"));
    tag(setDefault_, 102);
    setDefault_->setEnabled(!request.reduced);
    grid->addWidget(setDefault_, 1, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Current startup card:")), 2, 0);
    startupCard_ = new QLabel(QString::number(request.startupCard));
    tag(startupCard_, 103);
    grid->addWidget(startupCard_, 2, 1);
    if (!request.reduced) {
        askOnStartup_ =
            new QCheckBox(QStringLiteral("Always ask for card number on program startup"));
        tag(askOnStartup_, 104);
        askOnStartup_->setChecked(request.askOnStartup);
        grid->addWidget(askOnStartup_, 3, 0, 1, 2);
    }

    ok_ = new QPushButton(QStringLiteral("OK"));
    tag(ok_, 1);
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    tag(cancel_, 2);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    buttons->addStretch();
    // Installed on the dialog, this layout makes the dialog the parent of the widgets, which is
    // why they are not deleted here and control() can find them.
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // Connected only after the list is filled; otherwise the automatic selection of the first
    // entry could overwrite chosen_.
    connect(cards_, &QComboBox::currentIndexChanged, this, &SelCardDialog::selectionChanged);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void SelCardDialog::selectionChanged(int index) {
    if (index < 0) {
        return;
    }
    // The chosen entry's text read as a decimal number.
    bool ok = false;
    const int card = cards_->itemText(index).trimmed().toInt(&ok);
    if (ok && card >= 0 && card <= 255) {
        chosen_ = static_cast<uint8_t>(card);
    }
}

// The card is filled in after Cancel too, so a caller has to look at ok first.
ui::CardSelection SelCardDialog::selection() const {
    ui::CardSelection selection;
    selection.ok = result() == QDialog::Accepted;
    selection.card = chosen_;
    selection.setAsDefault = setDefault_->isEnabled() && setDefault_->isChecked();
    selection.askOnStartup = askOnStartup_ != nullptr && askOnStartup_->isChecked();
    return selection;
}

QWidget *SelCardDialog::control(int id) const {
    for (QWidget *widget : findChildren<QWidget *>()) {
        if (widget->property("controlId").toInt() == id) {
            return widget;
        }
    }
    return nullptr;
}

// The base handler is not called, as it would reject the dialog.
void SelCardDialog::closeEvent(QCloseEvent *event) {
    event->ignore();
}

}  // namespace kova::qtui
