#pragma once

#include <QMainWindow>

#include "common/qt/QtUi.h"
#include "tools/solka/Tester.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// The tester's window: the result line and the four command groups with their buttons, boxes,
// check boxes and ETX/ETB/ITB choice, "Select Card..." and "E&xit"; "About..." in a menu of
// its own. Each button hands the boxes' texts to the core and shows its result line.
namespace kova::solka {

class TesterWindow : public QMainWindow {
    Q_OBJECT

  public:
    explicit TesterWindow(cardselect::ToolCards &cards);
    ~TesterWindow() override;

    // Start-up: the card is chosen and registered, the title set, "00" put into both station
    // boxes, DTR and RTS checked and ETX selected. False when the tool ends instead (the
    // dialog was cancelled, or the registration failed after its box).
    bool start(std::string_view commandLine);

    Tester &tester() { return tester_; }

  private:
    // Runs a command of the core and shows the result line.
    template <class Command>
    void run(Command command);
    WriteOptions writeOptions() const;

    qtui::QtUi ui_;
    Tester tester_;
    QLabel *result_;
    QCheckBox *dtr_;
    QCheckBox *rts_;
    QLineEdit *readStation_;
    QLineEdit *writeStation_;
    QCheckBox *transparent_;
    QRadioButton *etx_;
    QRadioButton *etb_;
    QRadioButton *itb_;
    QLineEdit *text_;
    QLineEdit *fillByte_;
    QLineEdit *fillLength_;
    QLineEdit *poll_;
    QLineEdit *select_;
    QLineEdit *device_;
};

// The tester's window on the library, to the end of the program.
int runTesterWindow(const std::string &commandLine, int argc, char **argv);

}  // namespace kova::solka
