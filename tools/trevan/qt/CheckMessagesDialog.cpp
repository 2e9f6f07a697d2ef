/*
 * Shows the messages as a list and passes its two buttons on as signals. The dialog neither closes
 * itself nor opens help: the owner connects to closeRequested and helpRequested and acts on them,
 * and may call setMessages() again while the dialog is open.
 */
#include "tools/trevan/qt/CheckMessagesDialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "tools/trevan/Dialogs.h"

namespace kova::trevan {

namespace {

// The list scrolls sideways over this many pixels.
constexpr int kHorizontalExtent = 700;

}  // namespace

CheckMessagesDialog::CheckMessagesDialog(QWidget *owner) : QDialog(owner) {
    setWindowTitle("Configuration Check Messages");
    setModal(false);
    auto *layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName("checkMessages");
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setMinimumWidth(360);
    layout->addWidget(list_);
    auto *buttons = new QHBoxLayout;
    auto *close = new QPushButton("Close", this);
    close->setObjectName("close");
    auto *help = new QPushButton("Help", this);
    help->setObjectName("help");
    buttons->addStretch();
    buttons->addWidget(close);
    buttons->addWidget(help);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &CheckMessagesDialog::closeRequested);
    connect(help, &QPushButton::clicked, this, &CheckMessagesDialog::helpRequested);
}

// Replaces the whole content, so an empty vector leaves an empty list; the list owns its rows and
// deletes them in clear().
void CheckMessagesDialog::setMessages(const std::vector<std::string> &messages) {
    list_->clear();
    for (const std::string &message : messages) {
        auto *item = new QListWidgetItem(QString::fromStdString(message), list_);
        item->setSizeHint(QSize(kHorizontalExtent, item->sizeHint().height()));
    }
}

void CheckMessagesDialog::closeEvent(QCloseEvent *event) {
    // The owner ends the dialog by deleting it, which this refusal does not stop.
    event->ignore();
}

}  // namespace kova::trevan
