#pragma once

#include <QMainWindow>

#include "common/qt/QtUi.h"
#include "tools/druve/Receiver.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;

// The receiver's window: the result line, the three basic commands, the dump of the last
// frame, "Select Card...", the "Polling" indicator and "E&xit", in 10-point Courier so that the
// dump's columns line up; "About..." in a menu of its own. A timer runs the poll step; the
// core spaces the reads 200 ms apart, so the window does not keep a processor busy between
// them.
namespace kova::druve {

class ReceiverWindow : public QMainWindow {
    Q_OBJECT

  public:
    // How often the window runs the poll step.
    static constexpr int kTimerMs = 10;

    explicit ReceiverWindow(cardselect::ToolCards &cards);
    ~ReceiverWindow() override;

    // Start-up: the card is chosen and registered and the title set. False when the tool
    // ends instead (the dialog was cancelled, or the registration failed after its box).
    bool start(std::string_view commandLine);

    Receiver &receiver() { return receiver_; }
    // Runs one pass of the poll step and shows the state (the timer does this).
    void pollOnce();

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    void refresh();

    qtui::QtUi ui_;
    Receiver receiver_;
    std::string shownDump_;
    QLabel *result_;
    QPlainTextEdit *dump_;
    QRadioButton *polling_;
    QTimer *timer_;
};

// The receiver's window on the library, to the end of the program.
int runReceiverWindow(const std::string &commandLine, int argc, char **argv);

}  // namespace kova::druve
