#include "tools/galvor/qt/AutoLoad.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <atomic>
#include <thread>

#include "common/qt/GuiThreadUi.h"
#include "common/qt/QtUi.h"
#include "common/qt/StopSignalNotifier.h"
#include "tools/galvor/LoaderApp.h"

namespace kova::galvor {

AutoLoadDialog::AutoLoadDialog(const Edition &edition, QWidget *parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(edition.autoCaption.data(), int(edition.autoCaption.size())));
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Card number:"), 0, 0);
    card_ = new QLabel;
    card_->setObjectName("id110");
    grid->addWidget(card_, 0, 1);
    status_ = new QLabel;
    status_->setObjectName("id101");
    status_->setMinimumWidth(320);
    grid->addWidget(status_, 1, 0, 1, 2);
}

void AutoLoadDialog::setCardNumber(unsigned card) {
    card_->setText(QString::number(card));
}

void AutoLoadDialog::setStatus(const QString &line) {
    status_->setText(line);
}

void AutoLoadDialog::reject() {
    emit cancelRequested();
}

namespace {

// ShowMessage of the automated mode: the dialog's status line, set on the GUI thread.
class DialogView : public LoaderView {
  public:
    explicit DialogView(AutoLoadDialog &dialog) : dialog_(dialog) {}
    void showMessage(const std::string &line) override {
        const QString text = QString::fromStdString(line);
        QMetaObject::invokeMethod(&dialog_, [this, text] { dialog_.setStatus(text); });
    }
    void showCardNumber(uint8_t card) override {
        QMetaObject::invokeMethod(&dialog_, [this, card] { dialog_.setCardNumber(card); });
    }

  private:
    AutoLoadDialog &dialog_;
};

}  // namespace

int runAutomatedWindowed(const Edition &edition, CardApi &cards, const std::string &commandLine) {
    AutoLoadDialog dialog(edition);
    qtui::QtUi qtUi;
    qtui::GuiThreadUi ui(qtUi, &dialog);
    LoaderApp app(edition, cards, ui);
    std::atomic<bool> stop{false};
    // A stop signal asks the loads to stop, as the dialog's cancel does, and answers an open
    // box ("Initialization Failure", "Loader Message") so that the program can end.
    qtui::StopSignalNotifier stopSignals;
    QObject::connect(&stopSignals, &qtui::StopSignalNotifier::stopRequested, [&stop] {
        stop.store(true);
        qtui::closeActiveModal();
    });
    if (!app.setUp()) {
        return kExitDriverUnavailable;
    }
    DialogView view(dialog);
    app.setView(&view);
    QObject::connect(&dialog, &AutoLoadDialog::cancelRequested, [&stop] { stop.store(true); });
    dialog.show();
    int status = kExitLoaded;
    std::thread worker([&] {
        status = app.runAutomated(commandLine, stop);
        // The loop ends here, not by asking the application to quit: that would close the
        // dialog first, whose cancel only asks the loads to stop, and the quit would be
        // refused.
        QMetaObject::invokeMethod(
            &dialog,
            [&dialog] {
                dialog.done(QDialog::Accepted);
                QCoreApplication::exit(0);
            },
            Qt::QueuedConnection);
    });
    QApplication::exec();
    worker.join();
    app.setView(nullptr);
    return status;
}

}  // namespace kova::galvor
