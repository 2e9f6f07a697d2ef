/*
 * Lays the window out over a Configurator, which holds the state, and keeps the two in step. A
 * change by the user goes from a widget's signal into controls() or a configurator call, and
 * refresh() carries the state back to the widgets. Since setting a widget can raise the same
 * signals, refreshing_ marks that time and the guarded handlers then do nothing. Commands that may
 * change the state shown are followed by refresh(), which also opens, refills or removes the check
 * messages dialog. start() has to succeed before the event loop is entered.
 */
#include "tools/trevan/qt/TrevanWindow.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/protocol/BscConfigCheck.h"
#include "tools/trevan/Dialogs.h"
#include "tools/trevan/Texts.h"
#include "tools/trevan/qt/CheckMessagesDialog.h"
#include "tools/trevan/qt/FieldDialogs.h"

namespace kova::trevan {

namespace {

// The column heads of the two T440 lists.
constexpr const char *kCardListHeads = "Bus#      Slot#      CPU";

// A fixed-width font keeps the columns of the lines aligned; the style hint asks for a similar
// font where "monospace" is not installed.
QListWidget *cardList(const char *name, QWidget *parent) {
    auto *list = new QListWidget(parent);
    list->setObjectName(name);
    QFont fixed("monospace");
    fixed.setStyleHint(QFont::TypeWriter);
    list->setFont(fixed);
    return list;
}

}  // namespace

// Builds the widgets and no more; the configuration is loaded in start(). Members are initialised
// in the order of their declaration, so configurator_ has to be declared after registry_ and ui_,
// which it is given.
TrevanWindow::TrevanWindow(const Edition &edition, PciCardFinder finder)
    : edition_(edition),
      finder_(std::move(finder)),
      ui_(this),
      configurator_(edition, registry_, ui_) {
    setObjectName("TREVAN");
    setWindowTitle(QString::fromUtf8(edition.templateCaption.data(),
                                     static_cast<int>(edition.templateCaption.size())));
    auto *central = new QWidget(this);
    auto *layout = new QHBoxLayout(central);
    auto *left = new QVBoxLayout;
    left->addWidget(buildHardware());
    left->addWidget(buildOptions());
    layout->addLayout(left);
    layout->addWidget(buildValues());
    setCentralWidget(central);
    buildMenu();
}

TrevanWindow::~TrevanWindow() {
    // Done by hand because Qt deletes child widgets in the base destructor, after this class's
    // members, which the dialog's connections use, are gone.
    destroyCheckMessages();
}

void TrevanWindow::buildMenu() {
    // Adds one entry and connects it; slot is declared auto because every lambda has its own type.
    auto action = [this](QMenu *menu, const char *text, const char *name, auto slot) {
        QAction *item = menu->addAction(text);
        item->setObjectName(name);
        connect(item, &QAction::triggered, this, slot);
        return item;
    };
    QMenu *file = menuBar()->addMenu("&File");
    action(file, "Select &card...", "selectCard", [this] { selectCard(); });
    action(file, "&Directories...", "directories",
           [this] { runDirectoriesDialog(configurator_, ui_, this); });
    file->addSeparator();
    action(file, "&Save configuration", "save", [this] { save(); });
    file->addSeparator();
    action(file, "Driver interface &options...", "driverOptions",
           [this] { runDriverOptionsDialog(configurator_, ui_, this); });
    file->addSeparator();
    action(file, "&About...", "about", [this] { about(); });
    file->addSeparator();
    action(file, "E&xit", "exit", [this] { close(); });

    QMenu *configuration = menuBar()->addMenu("&Configuration");
    action(configuration, "C&heck configuration", "check", [this] { check(); });
    action(configuration, "&Write configuration to text file...", "writeText",
           [this] { writeText(); });
    configuration->addSeparator();
    action(configuration, "Configuration file &pathname...", "configPath",
           [this] { runConfigPathDialog(configurator_, ui_, this); });

    // Help is an entry of the menu bar itself, not of a menu, so the helper above does not fit.
    QAction *help = menuBar()->addAction("&Help");
    help->setObjectName("help");
    connect(help, &QAction::triggered, this, [this] { configurator_.showHelp(kHelpContents); });
}

QWidget *TrevanWindow::buildHardware() {
    auto *group = new QGroupBox("Hardware", this);
    auto *grid = new QGridLayout(group);
    int row = 0;
    // The editions have different widgets here, and the pointers of the other edition are not
    // assigned, so code that uses them must test isa() as refresh() does.
    if (edition_.isa()) {
        ioPort_ = new QComboBox(group);
        ioPort_->setObjectName("ioPort");
        for (std::string_view text : settings::kIoPortTexts) {
            ioPort_->addItem(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
        }
        memoryWindow_ = new QComboBox(group);
        memoryWindow_->setObjectName("memoryWindow");
        for (std::size_t i = 0; i < kMemoryWindowCount; ++i) {
            memoryWindow_->addItem(QString::fromStdString(memoryWindowText(i)));
        }
        grid->addWidget(new QLabel("I/O Port:", group), row, 0);
        grid->addWidget(ioPort_, row++, 1);
        grid->addWidget(new QLabel("Memory window:", group), row, 0);
        grid->addWidget(memoryWindow_, row++, 1);
        // Connected after the box is filled, since adding the first item selects it and would
        // write index 0 into the controls. The index is the place in kIoPortTexts; -1, for no
        // selection, is kept out because as a uint8_t it would be 255.
        connect(ioPort_, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (!refreshing_ && index >= 0) {
                configurator_.controls().ioPort = static_cast<uint8_t>(index);
            }
        });
        connect(memoryWindow_, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (!refreshing_ && index >= 0) {
                configurator_.controls().memoryWindow = static_cast<uint8_t>(index);
            }
        });
    } else {
        auto *found = new QGroupBox("T440 cards found", group);
        auto *foundLayout = new QVBoxLayout(found);
        foundLayout->addWidget(new QLabel(kCardListHeads, found));
        foundCards_ = cardList("foundCards", found);
        foundLayout->addWidget(foundCards_);
        auto *chosen = new QGroupBox("T440 card configured", group);
        auto *chosenLayout = new QVBoxLayout(chosen);
        chosenLayout->addWidget(new QLabel(kCardListHeads, chosen));
        configuredCard_ = cardList("configuredCard", chosen);
        chosenLayout->addWidget(configuredCard_);
        set_ = new QPushButton("Set >>", group);
        set_->setObjectName("set");
        grid->addWidget(found, row, 0);
        grid->addWidget(set_, row, 1, Qt::AlignVCenter);
        grid->addWidget(chosen, row++, 2);
        // Clearing the list gives line -1, which must not become a huge std::size_t. A selection
        // is passed on without a redraw; the configured card is drawn again when Set >> calls
        // setLocation().
        connect(foundCards_, &QListWidget::currentRowChanged, this, [this](int line) {
            if (!refreshing_ && line >= 0) {
                configurator_.selectFoundCard(static_cast<std::size_t>(line));
            }
        });
        connect(set_, &QPushButton::clicked, this, [this] { setLocation(); });
    }
    baudRate_ = new QComboBox(group);
    baudRate_->setObjectName("baudRate");
    for (std::string_view text : protocol::kLineSpeedTexts) {
        baudRate_->addItem(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
    }
    grid->addWidget(new QLabel("Baud rate (bps):", group), row, 0);
    grid->addWidget(baudRate_, row++, 1);
    connect(baudRate_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!refreshing_ && index >= 0) {
            configurator_.controls().lineSpeed = static_cast<uint8_t>(index);
        }
    });

    auto *interface = new QGroupBox("Interface", group);
    auto *interfaceLayout = new QHBoxLayout(interface);
    rs232_ = new QRadioButton("RS232", interface);
    rs232_->setObjectName("rs232");
    v35_ = new QRadioButton("V.35", interface);
    v35_->setObjectName("v35");
    interfaceLayout->addWidget(rs232_);
    interfaceLayout->addWidget(v35_);
    grid->addWidget(interface, row++, 0, 1, 2);
    // One connection does for both buttons: radio buttons with the same parent exclude each other,
    // so choosing RS232 switches V.35 off and stores false.
    connect(v35_, &QRadioButton::toggled, this, [this](bool checked) {
        if (!refreshing_) {
            configurator_.controls().v35 = checked;
        }
    });
    return group;
}

QWidget *TrevanWindow::buildOptions() {
    auto *group = new QGroupBox("Options (check to enable)", this);
    auto *layout = new QGridLayout(group);
    for (std::size_t i = 0; i < options_.size(); ++i) {
        options_[i] = new QCheckBox(kOptionTexts[i], group);
        // Four boxes to a column: option 5 is named option205 and stands in row 5 % 4 = 1, column
        // 5 / 4 = 1.
        options_[i]->setObjectName(QString("option%1").arg(200 + i));
        layout->addWidget(options_[i], static_cast<int>(i % 4), static_cast<int>(i / 4));
        connect(options_[i], &QCheckBox::toggled, this, [this, i](bool checked) {
            if (!refreshing_) {
                configurator_.controls().options[i] = checked;
            }
        });
    }
    return group;
}

QWidget *TrevanWindow::buildValues() {
    auto *group = new QGroupBox("Value parameters", this);
    auto *layout = new QGridLayout(group);
    valueList_ = new QListWidget(group);
    valueList_->setObjectName("valueList");
    // The list keeps the order of kBscValueParameters, so its row number can stand for the
    // parameter in the handler below; parameterIndex leads to the name in the other table.
    for (const protocol::BscValueParameter &row : protocol::kBscValueParameters) {
        const std::string_view name = protocol::kBscParameters[row.parameterIndex].name;
        valueList_->addItem(QString::fromUtf8(name.data(), static_cast<int>(name.size())));
    }
    value_ = new QLineEdit(group);
    value_->setObjectName("value");
    minimum_ = new QLabel(group);
    minimum_->setObjectName("minimum");
    maximum_ = new QLabel(group);
    maximum_->setObjectName("maximum");
    layout->addWidget(valueList_, 0, 0, 1, 4);
    layout->addWidget(value_, 1, 0, 1, 4);
    layout->addWidget(new QLabel("Min:", group), 2, 0);
    layout->addWidget(minimum_, 2, 1);
    layout->addWidget(new QLabel("Max:", group), 2, 2);
    layout->addWidget(maximum_, 2, 3);
    // Another row means another value, minimum and maximum, so all is drawn again; refresh() sets
    // the current row too, and the guard stops that from coming back here.
    connect(valueList_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!refreshing_ && row >= 0) {
            configurator_.selectValueRow(static_cast<std::size_t>(row));
            refresh();
        }
    });
    // textEdited comes from typing and not from setText(), so refresh() does not reach this
    // handler and no guard is needed.
    connect(value_, &QLineEdit::textEdited, this,
            [this](const QString &text) { configurator_.editValue(text.toStdString()); });
    return group;
}

// A failed start leaves the widgets as they were built. Otherwise the loaded configuration is
// drawn before the search for PCI cards, and a second refresh() shows the lines it gave.
bool TrevanWindow::start() {
    if (!configurator_.startUp()) {
        return false;
    }
    refresh();
    valueList_->setFocus();
    if (!edition_.isa()) {
        configurator_.FillFoundCardList(FindPciCards(ui_, finder_));
        refresh();
    }
    return true;
}

void TrevanWindow::refresh() {
    // Raised until the widgets are set; a return in between would leave it raised, and the user's
    // changes would be ignored from then on.
    refreshing_ = true;
    setWindowTitle(QString::fromStdString(configurator_.caption()));
    const Controls &controls = configurator_.controls();
    if (edition_.isa()) {
        ioPort_->setCurrentIndex(controls.ioPort);
        memoryWindow_->setCurrentIndex(controls.memoryWindow);
    } else {
        // This class calls FillFoundCardList() once, from start(), so a differing count is enough
        // to tell that the lines have not been taken over yet.
        if (foundCards_->count() != static_cast<int>(configurator_.foundCardLines().size())) {
            foundCards_->clear();
            for (const std::string &line : configurator_.foundCardLines()) {
                foundCards_->addItem(QString::fromStdString(line));
            }
        }
        // With no lines there is no row to select, whatever foundCardSelection() holds.
        if (foundCards_->count() > 0) {
            foundCards_->setCurrentRow(static_cast<int>(configurator_.foundCardSelection()));
        }
        configuredCard_->clear();
        for (const std::string &line : configurator_.ShowConfiguredCard()) {
            configuredCard_->addItem(QString::fromStdString(line));
        }
    }
    baudRate_->setCurrentIndex(controls.lineSpeed);
    (controls.v35 ? v35_ : rs232_)->setChecked(true);
    for (std::size_t i = 0; i < options_.size(); ++i) {
        options_[i]->setChecked(controls.options[i]);
    }
    valueList_->setCurrentRow(static_cast<int>(controls.valueRow));
    value_->setText(QString::fromStdString(controls.value));
    minimum_->setText(QString::fromStdString(controls.minimum));
    maximum_->setText(QString::fromStdString(controls.maximum));
    refreshing_ = false;
    showCheckMessages();
}

CheckMessagesDialog *TrevanWindow::checkMessages() const {
    return checkDialog_.data();
}

// Follows checkListOpen(), so the configurator decides whether the dialog exists; one that is open
// already is kept and gets the new messages.
void TrevanWindow::showCheckMessages() {
    if (!configurator_.checkListOpen()) {
        destroyCheckMessages();
        return;
    }
    if (!checkDialog_) {
        checkDialog_ = new CheckMessagesDialog(this);
        // The configurator has to know as well, since the next refresh() goes by checkListOpen()
        // and would otherwise bring the dialog back.
        connect(checkDialog_, &CheckMessagesDialog::closeRequested, this, [this] {
            configurator_.closeCheckList();
            destroyCheckMessages();
        });
        connect(checkDialog_, &CheckMessagesDialog::helpRequested, this,
                [this] { configurator_.showHelp(kHelpCheckMessages); });
    }
    checkDialog_->setMessages(configurator_.checkMessages());
    checkDialog_->show();
}

void TrevanWindow::destroyCheckMessages() {
    // Deleting null does nothing, so this may be called with no dialog open. checkDialog_ is not
    // reset here: the code counts on it turning null when the dialog goes, as a QPointer does.
    delete checkDialog_.data();
}

void TrevanWindow::selectCard() {
    // The state is drawn again whether or not a card was loaded, since the outcome is not looked
    // at here; save() does the same.
    configurator_.SelectCardAndLoad();
    refresh();
}

void TrevanWindow::save() {
    configurator_.SaveConfiguration();
    refresh();
}

void TrevanWindow::check() {
    configurator_.checkFromMenu();
    refresh();
}

void TrevanWindow::writeText() {
    configurator_.writeTextForm();
}

void TrevanWindow::about() {
    ui_.messageBox(text::kAboutCaption, text::kAboutText, ui::Buttons::Ok, ui::Icon::Information);
}

void TrevanWindow::setLocation() {
    configurator_.SetCardLocation();
    refresh();
}

// The Exit entry comes here too, through close(). quit() has the last word: when it refuses, the
// window stays and is drawn again, as the attempt may have changed the state.
void TrevanWindow::closeEvent(QCloseEvent *event) {
    if (configurator_.quit()) {
        // The dialog ignores close events, so it is deleted rather than closed.
        destroyCheckMessages();
        event->accept();
    } else {
        refresh();
        event->ignore();
    }
}

}  // namespace kova::trevan
