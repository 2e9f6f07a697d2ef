/*
 * Lays out the window, forwards its buttons to the receiver and copies the receiver's state back
 * into the widgets. The timer drives reading: each tick calls pollOnce, which refreshes the
 * widgets only when a read was sent. The command buttons refresh at once after their exchange. The
 * timer runs from a successful start until the window closes, and the card is given up later, in
 * the destructor.
 */
#include "tools/druve/qt/ReceiverWindow.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "common/qt/RunToolWindow.h"

namespace kova::druve {

namespace {

// The object name is what the tests look the button up by, so renaming one breaks them. The parent
// owns the button.
QPushButton *button(const char *text, const char *name, QWidget *parent) {
    auto *b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(name);
    return b;
}

}  // namespace

// ui_ is declared before receiver_ in the class, so the port exists when the receiver is built on
// it and is destroyed after it. The timer is created here but not started.
ReceiverWindow::ReceiverWindow(cardselect::ToolCards &cards)
    : ui_(this), receiver_(cards, ui_), timer_(new QTimer(this)) {
    setWindowTitle(QString::fromUtf8(cardselect::druveIdentity().baseTitle));
    setFont(QFont("Courier", 10));
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);

    auto *response = new QGroupBox("Command Response", central);
    result_ = new QLabel(response);
    result_->setObjectName("result");  // control 900
    result_->setMinimumWidth(560);
    (new QVBoxLayout(response))->addWidget(result_);
    layout->addWidget(response);

    auto *basic = new QGroupBox("Basic Commands", central);
    auto *basicRow = new QHBoxLayout(basic);
    QPushButton *open = button("Open Link/Rx On", "openLink", basic);     // 202
    QPushButton *close = button("Close Link/Rx Off", "closeLink", basic);  // 203
    QPushButton *errors = button("Comm Errors", "commErrors", basic);      // 204
    for (QPushButton *b : {open, close, errors}) {
        basicRow->addWidget(b);
    }
    layout->addWidget(basic);

    auto *received = new QGroupBox("Received Data", central);
    dump_ = new QPlainTextEdit(received);
    dump_->setObjectName("dump");  // control 103
    dump_->setReadOnly(true);
    dump_->setLineWrapMode(QPlainTextEdit::NoWrap);
    dump_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    dump_->setMinimumHeight(220);
    (new QVBoxLayout(received))->addWidget(dump_);
    layout->addWidget(received);

    auto *bottom = new QHBoxLayout();
    QPushButton *select = button("Select Card...", "selectCard", central);  // 101
    polling_ = new QRadioButton("Polling", central);                        // 300
    polling_->setObjectName("polling");
    // Radio buttons are auto-exclusive by default, a mode meant for one choice among several. This
    // one stands alone and blinks, so it must be free to go back to unchecked.
    polling_->setAutoExclusive(false);
    // An indicator only: the user cannot set it.
    polling_->setAttribute(Qt::WA_TransparentForMouseEvents);
    polling_->setFocusPolicy(Qt::NoFocus);
    QPushButton *exit = button("E&xit", "exit", central);  // 100
    exit->setDefault(true);
    bottom->addWidget(select);
    bottom->addStretch();
    bottom->addWidget(polling_);
    bottom->addStretch();
    bottom->addWidget(exit);
    layout->addLayout(bottom);
    setCentralWidget(central);

    // "About..." lives in the system menu where there is one; here it is a menu of its own.
    QAction *about = menuBar()->addMenu("&Help")->addAction("About...");
    about->setObjectName("about");

    connect(open, &QPushButton::clicked, this, [this] {
        receiver_.openLink();
        refresh();
    });
    connect(close, &QPushButton::clicked, this, [this] {
        receiver_.closeLink();
        refresh();
    });
    connect(errors, &QPushButton::clicked, this, [this] {
        receiver_.commErrors();
        refresh();
    });
    connect(select, &QPushButton::clicked, this, [this] {
        // The title carries the card number, so it changes only when the selection succeeded;
        // otherwise the old card's title stays.
        if (receiver_.selectCard()) {
            setWindowTitle(QString::fromStdString(receiver_.title()));
        }
    });
    // Goes through closeEvent like any other way of closing the window, so the timer is stopped
    // here too.
    connect(exit, &QPushButton::clicked, this, &QWidget::close);
    connect(about, &QAction::triggered, this, [this] { receiver_.about(); });
    connect(timer_, &QTimer::timeout, this, &ReceiverWindow::pollOnce);
}

ReceiverWindow::~ReceiverWindow() {
    // Called whatever start() returned, and from the destructor body, while the receiver and the
    // port it uses still exist.
    receiver_.end();
}

bool ReceiverWindow::start(std::string_view commandLine) {
    // Every other outcome leaves the timer stopped, so no poll step runs without a registered
    // card.
    if (receiver_.start(commandLine) != cardselect::CardSession::StartUp::Registered) {
        return false;
    }
    // Replaces the base title set in the constructor with the one that names the card.
    setWindowTitle(QString::fromStdString(receiver_.title()));
    timer_->start(kTimerMs);
    return true;
}

void ReceiverWindow::pollOnce() {
    // At 10 ms a tick and more than 200 ms between reads, about twenty ticks pass without any work
    // for each one that reads.
    if (receiver_.pollStep()) {
        refresh();
    }
}

void ReceiverWindow::closeEvent(QCloseEvent *event) {
    // A closed window can live on until it is destroyed; without this it would go on sending
    // reads.
    timer_->stop();
    event->accept();
}

void ReceiverWindow::refresh() {
    result_->setText(QString::fromStdString(receiver_.resultLine()));
    // The dump is replaced only when another frame came, so the user's scroll position holds.
    if (shownDump_ != receiver_.dump()) {
        // Kept with its "\r\n" line ends, so that the next comparison is against the same form the
        // receiver produces.
        shownDump_ = receiver_.dump();
        // The text widget is given plain "\n" line ends; the conversion works on the copy only.
        dump_->setPlainText(QString::fromStdString(shownDump_).replace("\r\n", "\n"));
    }
    // Shows the indicator, which flips at each read, and not whether polling is on. After the link
    // is closed it keeps its last state.
    polling_->setChecked(receiver_.indicator());
}

int runReceiverWindow(const std::string &commandLine, int argc, char **argv) {
    return qtui::runToolWindow<ReceiverWindow>(commandLine, argc, argv);
}

}  // namespace kova::druve
