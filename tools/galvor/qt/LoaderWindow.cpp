/*
 * Runs the interactive loader on two threads. Commands, titles and the list belong to the window's
 * thread, while a load runs on worker_ and sends its lines and its result back as queued calls. A
 * joinable worker_ is what marks a load as running, so endLoad() must join it before another load
 * or a close is accepted. start() has to succeed before the window is used, and closing then
 * releases the driver.
 */
#include "tools/galvor/qt/LoaderWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>

namespace kova::galvor {

LoaderWindow::LoaderWindow(const Edition &edition, CardApi &cards)
    : qtUi_(this), ui_(qtUi_, this), app_(edition, cards, ui_) {
    setObjectName("GALVClass");
    setWindowTitle(QString::fromUtf8(edition.title.data(), int(edition.title.size())));
    app_.setView(this);

    // The layout follows the screen font: h is the line height, w the average character width.
    const QFontMetrics metrics(font());
    const int h = std::max(style()->pixelMetric(QStyle::PM_TitleBarHeight), metrics.height());
    const int w = std::max(1, metrics.averageCharWidth());
    // Sizes scale from a character width of 7: w = 7 gives 400 pixels, w = 8 gives 457.
    // Multiplying before dividing keeps the integer rounding small.
    const int width = w * 400 / 7;
    const int button = w * 100 / 7;

    auto *client = new QWidget(this);
    cardSelect_ = new QPushButton("Card Select", client);
    cardSelect_->setObjectName("cardSelect");
    cardSelect_->setGeometry(2, 2, button, h);
    load_ = new QPushButton("Load", client);
    load_->setObjectName("load");
    load_->setGeometry(button + 6, 2, button, h);
    quit_ = new QPushButton("Quit", client);
    quit_->setObjectName("quit");
    quit_->setGeometry(width - button - edition.quitGap, 2, button, h);
    list_ = new QListWidget(client);
    list_->setObjectName("messages");
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setSortingEnabled(false);
    // The list height is in tenths of a line: with h = 20, a setting of 75 gives 150 pixels.
    list_->setGeometry(1, h + 5, w * 396 / 7, h * edition.listHeightTenths / 10);
    client->setFixedSize(width, 9 * h);
    setCentralWidget(client);
    // The window system chooses x; the window stands 200 pixels from the top.
    move(x(), 200);

    // "About..." lives in the system menu where there is one; here it is a menu of its own.
    QMenu *menu = menuBar()->addMenu("&Help");
    about_ = menu->addAction("About...");
    about_->setObjectName("about");

    connect(cardSelect_, &QPushButton::clicked, this, &LoaderWindow::cardSelect);
    connect(load_, &QPushButton::clicked, this, &LoaderWindow::load);
    connect(quit_, &QPushButton::clicked, this, &QWidget::close);
    connect(about_, &QAction::triggered, this, &LoaderWindow::about);
}

LoaderWindow::~LoaderWindow() {
    // Destroying a joinable std::thread ends the program, and the worker still uses app_, so it
    // must finish before the members go.
    if (worker_.joinable()) {
        worker_.join();
    }
    app_.setView(nullptr);
}

bool LoaderWindow::start() {
    if (!app_.setUp()) {
        return false;
    }
    started_ = true;
    setWindowTitle(QString::fromStdString(app_.title()));
    app_.ShowCardStatus();
    return true;
}

void LoaderWindow::cardSelect() {
    if (loading()) {
        return;
    }
    if (app_.selectCard()) {
        setWindowTitle(QString::fromStdString(app_.title()));
    }
}

void LoaderWindow::load() {
    if (loading()) {
        return;
    }
    setCommandsEnabled(false);
    setWindowTitle(QString::fromStdString(app_.loadingTitle()));
    worker_ = std::thread([this] {
        const int result = app_.load();
        // Queued so that endLoad() runs on the window's thread; called directly, it would make the
        // worker join itself.
        QMetaObject::invokeMethod(
            this, [this, result] { endLoad(result); }, Qt::QueuedConnection);
    });
}

void LoaderWindow::endLoad(int result) {
    worker_.join();
    setWindowTitle(QString::fromStdString(app_.title()));
    setCommandsEnabled(true);
    emit loadFinished(result);
}

void LoaderWindow::about() {
    app_.about();
}

void LoaderWindow::setCommandsEnabled(bool enabled) {
    cardSelect_->setEnabled(enabled);
    load_->setEnabled(enabled);
    quit_->setEnabled(enabled);
    about_->setEnabled(enabled);
}

void LoaderWindow::showMessage(const std::string &line) {
    // Called on the worker thread during a load: the line goes to the window's thread.
    const QString text = QString::fromStdString(line);
    // Lines and the final endLoad() are queued to the same object in order, so every line of a
    // load is in the list before loadFinished is emitted.
    QMetaObject::invokeMethod(
        this, [this, text] { appendLine(text); }, Qt::QueuedConnection);
}

void LoaderWindow::appendLine(const QString &line) {
    // Keeps the widget in step with messages_: when the 100th line pushes out the first, row 0
    // goes too. takeItem() hands over ownership, hence the delete.
    if (messages_.add(line.toStdString())) {
        delete list_->takeItem(0);
    }
    list_->addItem(line);
    list_->setCurrentRow(list_->count() - 1);
    list_->scrollToItem(list_->currentItem());
}

void LoaderWindow::closeEvent(QCloseEvent *event) {
    if (loading()) {
        event->ignore();
        return;
    }
    // Clearing started_ keeps a second close event from calling cleanUp() again.
    if (started_) {
        app_.cleanUp();
        started_ = false;
    }
    event->accept();
}

}  // namespace kova::galvor
