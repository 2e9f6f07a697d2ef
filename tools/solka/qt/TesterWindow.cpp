/*
 * Lays out the tester's window and ties its buttons to the Tester object. The constructor builds
 * and connects the widgets, and start() then registers with the card and fills in the initial
 * values. A click on a command button goes through run(), which carries out the command and copies
 * the tester's result line to the label. Box texts are read at the moment of the click, and
 * checking them is left to the tester. The destructor ends the tester's session.
 */
#include "tools/solka/qt/TesterWindow.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/qt/RunToolWindow.h"

namespace kova::solka {

namespace {

// The data box takes at most this many characters.
constexpr int kTextDataLimit = 999;

// Hands back the pointer with its own type, so a widget can be created, named and stored in one
// expression. The object name is also what findChild() looks for.
template <class Widget>
Widget *named(Widget *widget, const char *name) {
    widget->setObjectName(name);
    return widget;
}

// The default limit of 32767 is QLineEdit's own, so a box made without a limit behaves like a
// plain one.
QLineEdit *box(const char *name, QWidget *parent, int maxLength = 32767) {
    auto *edit = named(new QLineEdit(parent), name);
    edit->setMaxLength(maxLength);
    return edit;
}

std::string textOf(const QLineEdit *edit) {
    return edit->text().toStdString();
}

}  // namespace

// tester_ is built on ui_, so ui_ has to be declared before it in the class: members are
// initialised in declaration order, whatever the order written here. The widgets need no deletion
// by hand, because each has a parent that owns it.
TesterWindow::TesterWindow(cardselect::ToolCards &cards) : ui_(this), tester_(cards, ui_) {
    setWindowTitle("Basic Functions Tester for BSC V2 (SOLKA v1.0)");
    setFont(QFont("MS Sans Serif", 8));
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);

    auto *response = new QGroupBox("Command Response", central);
    result_ = named(new QLabel(response), "result");  // 900
    result_->setMinimumWidth(520);
    (new QVBoxLayout(response))->addWidget(result_);
    layout->addWidget(response);

    auto *basic = new QGroupBox("Basic Commands", central);
    auto *basicGrid = new QGridLayout(basic);
    auto *open = named(new QPushButton("Open", basic), "open");              // 200
    auto *close = named(new QPushButton("Close", basic), "close");           // 201
    auto *dcdCts = named(new QPushButton("DCD/CTS", basic), "dcdCts");       // 202
    auto *modem = named(new QPushButton("Modem Control >>", basic), "modem");  // 203
    dtr_ = named(new QCheckBox("DTR", basic), "dtr");  // 400
    rts_ = named(new QCheckBox("RTS", basic), "rts");  // 401
    basicGrid->addWidget(open, 0, 0);
    basicGrid->addWidget(close, 0, 1);
    basicGrid->addWidget(dcdCts, 0, 2);
    basicGrid->addWidget(modem, 1, 0);
    basicGrid->addWidget(dtr_, 1, 1);
    basicGrid->addWidget(rts_, 1, 2);
    layout->addWidget(basic);

    auto *readGroup = new QGroupBox("Read Text Message", central);
    auto *readRow = new QHBoxLayout(readGroup);
    auto *read = named(new QPushButton("Read", readGroup), "read");  // 210
    readStation_ = box("readStation", readGroup);                   // 910
    readRow->addWidget(read);
    readRow->addWidget(new QLabel("Station Number:", readGroup));
    readRow->addWidget(readStation_);
    layout->addWidget(readGroup);

    auto *writeGroup = new QGroupBox("Write Text Message", central);
    auto *writeForm = new QFormLayout(writeGroup);
    auto *write = named(new QPushButton("Write", writeGroup), "write");  // 211
    writeStation_ = box("writeStation", writeGroup);                    // 911
    transparent_ = named(new QCheckBox("Transparent", writeGroup), "transparent");  // 300
    // Radio buttons with the same parent exclude one another, so these three must all stay
    // children of writeGroup.
    etx_ = named(new QRadioButton("ETX", writeGroup), "etx");  // 301
    etb_ = named(new QRadioButton("ETB", writeGroup), "etb");  // 302
    itb_ = named(new QRadioButton("ITB", writeGroup), "itb");  // 303
    auto *flagsRow = new QHBoxLayout();
    flagsRow->addWidget(write);
    flagsRow->addWidget(transparent_);
    for (QRadioButton *end : {etx_, etb_, itb_}) {
        flagsRow->addWidget(end);
    }
    writeForm->addRow(flagsRow);
    writeForm->addRow("Station Number:", writeStation_);
    // With one-digit tokens and single blanks, 999 characters hold at most 500 bytes: 500 digits
    // and 499 blanks.
    text_ = box("text", writeGroup, kTextDataLimit);  // 901
    writeForm->addRow("Text data in hex (e.g. 40 41 42):", text_);
    auto *constant = named(new QPushButton("Write Constant String >>", writeGroup), "constant");
    fillByte_ = box("fillByte", writeGroup);      // 912
    fillLength_ = box("fillLength", writeGroup);  // 913
    writeForm->addRow(constant);
    writeForm->addRow("Hex value to repeat:", fillByte_);
    writeForm->addRow("Length of string:", fillLength_);
    layout->addWidget(writeGroup);

    auto *multipoint = new QGroupBox("Multipoint Commands", central);
    auto *multiRow = new QHBoxLayout(multipoint);
    auto *list = named(new QPushButton("List Active", multipoint), "listActive");  // 220
    auto *add = named(new QPushButton("Add >>", multipoint), "add");              // 221
    poll_ = box("poll", multipoint);      // 902
    select_ = box("select", multipoint);  // 903
    device_ = box("device", multipoint);  // 904
    multiRow->addWidget(list);
    multiRow->addWidget(add);
    // Each pair keeps a label next to its box; the order of the list is the order on screen.
    for (const auto &[label, edit] :
         {std::pair{"Poll:", poll_}, std::pair{"Sel:", select_}, std::pair{"Dev:", device_}}) {
        multiRow->addWidget(new QLabel(label, multipoint));
        multiRow->addWidget(edit);
    }
    layout->addWidget(multipoint);

    auto *bottom = new QHBoxLayout();
    auto *selectCard = named(new QPushButton("Select Card...", central), "selectCard");  // 101
    auto *exit = named(new QPushButton("E&xit", central), "exit");                       // 100
    exit->setDefault(true);
    bottom->addWidget(selectCard);
    bottom->addStretch();
    bottom->addWidget(exit);
    layout->addLayout(bottom);
    // The window takes ownership of central here, and with it of the groups and layouts built
    // above.
    setCentralWidget(central);

    // "About..." lives in the system menu where there is one; here it is a menu of its own.
    QAction *about = menuBar()->addMenu("&Help")->addAction("About...");
    about->setObjectName("about");

    // Command buttons call the tester inside run(), so the label is refreshed after each of them.
    // A direct call would leave the previous result on show.
    connect(open, &QPushButton::clicked, this, [this] { run([this] { tester_.open(); }); });
    connect(close, &QPushButton::clicked, this, [this] { run([this] { tester_.close(); }); });
    connect(dcdCts, &QPushButton::clicked, this,
            [this] { run([this] { tester_.readModemStatus(); }); });
    connect(modem, &QPushButton::clicked, this, [this] {
        run([this] { tester_.setModemStatus(dtr_->isChecked(), rts_->isChecked()); });
    });
    connect(read, &QPushButton::clicked, this,
            [this] { run([this] { tester_.read(textOf(readStation_)); }); });
    connect(write, &QPushButton::clicked, this,
            [this] { run([this] { tester_.write(writeOptions(), textOf(text_)); }); });
    connect(constant, &QPushButton::clicked, this, [this] {
        run([this] {
            tester_.writeConstant(writeOptions(), textOf(fillByte_), textOf(fillLength_));
        });
    });
    connect(list, &QPushButton::clicked, this, [this] { run([this] { tester_.listActive(); }); });
    connect(add, &QPushButton::clicked, this, [this] {
        run([this] {
            // Both station boxes take the assigned number only on success, ready for a read or
            // write to the new station. After a refusal or a failed command they keep their texts,
            // and run() still shows the reason.
            if (auto station = tester_.addStation(textOf(poll_), textOf(select_), textOf(device_))) {
                readStation_->setText(QString::fromStdString(*station));
                writeStation_->setText(QString::fromStdString(*station));
            }
        });
    });
    // This sits outside run() because choosing a card is no block command: only the title changes,
    // and only when selectCard() returns true.
    connect(selectCard, &QPushButton::clicked, this, [this] {
        if (tester_.selectCard()) {
            setWindowTitle(QString::fromStdString(tester_.title()));
        }
    });
    // The name close alone would mean the button declared above, so the window's slot is given
    // with its class.
    connect(exit, &QPushButton::clicked, this, &QWidget::close);
    connect(about, &QAction::triggered, this, [this] { tester_.about(); });
}

TesterWindow::~TesterWindow() {
    // The body of a destructor runs before the members are destroyed, so tester_ and ui_ are both
    // still usable here.
    tester_.end();
}

bool TesterWindow::start(std::string_view commandLine) {
    // Any outcome other than Registered stops here, before the title and the initial values are
    // set, and the caller learns of it from the false.
    if (tester_.start(commandLine) != cardselect::CardSession::StartUp::Registered) {
        return false;
    }
    setWindowTitle(QString::fromStdString(tester_.title()));
    // "00" is valid hexadecimal text, so Read and Write address station 0 until the user types
    // another number or Add fills one in.
    readStation_->setText("00");
    writeStation_->setText("00");
    dtr_->setChecked(true);
    rts_->setChecked(true);
    // Checking one button of the group gives it a selection from the start; the other two are
    // cleared by Qt when this one is set.
    etx_->setChecked(true);
    return true;
}

// The label is updated even when the command sent nothing, because a refused box also leaves its
// message in the tester's result line. The command must finish first, or the line of the previous
// one would be shown.
template <class Command>
void TesterWindow::run(Command command) {
    command();
    result_->setText(QString::fromStdString(tester_.resultLine()));
}

WriteOptions TesterWindow::writeOptions() const {
    WriteOptions options;
    options.station = textOf(writeStation_);
    options.transparent = transparent_->isChecked();
    // Only ETB and ITB are asked for; ETX is what remains, and it also covers the case that no
    // button is checked.
    options.end = etb_->isChecked()   ? protocol::TextEnd::Etb
                  : itb_->isChecked() ? protocol::TextEnd::Itb
                                      : protocol::TextEnd::Etx;
    return options;
}

int runTesterWindow(const std::string &commandLine, int argc, char **argv) {
    return qtui::runToolWindow<TesterWindow>(commandLine, argc, argv);
}

}  // namespace kova::solka
