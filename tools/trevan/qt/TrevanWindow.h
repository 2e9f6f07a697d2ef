#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>

#include "common/qt/QtUi.h"
#include "platform/Registry.h"
#include "tools/trevan/Configurator.h"
#include "tools/trevan/FindPciCards.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

// The configurator's main window: the hardware group of the edition, the interface, the
// option boxes and the value parameter list, with MAINMENU. The widgets only mirror the
// configurator's Controls: each user change is written into them at once, and after each
// command the window shows them again.
namespace kova::trevan {

class CheckMessagesDialog;

class TrevanWindow : public QMainWindow {
    Q_OBJECT

  public:
    TrevanWindow(const Edition &edition, PciCardFinder finder = systemPciCardFinder());
    ~TrevanWindow() override;

    // The configurator's start-up, then the T440 card search; false when the program ends.
    bool start();

    Configurator &configurator() { return configurator_; }
    CheckMessagesDialog *checkMessages() const;

    void selectCard();
    void save();
    void check();
    void writeText();
    void about();
    void setLocation();

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    void buildMenu();
    QWidget *buildHardware();
    QWidget *buildOptions();
    QWidget *buildValues();
    // Shows the configurator's state: caption, controls, configured card, check list.
    void refresh();
    void showCheckMessages();
    void destroyCheckMessages();

    const Edition &edition_;
    PciCardFinder finder_;
    platform::Registry registry_;
    qtui::QtUi ui_;
    Configurator configurator_;
    bool refreshing_ = false;

    QComboBox *ioPort_ = nullptr;
    QComboBox *memoryWindow_ = nullptr;
    QComboBox *baudRate_ = nullptr;
    QRadioButton *rs232_ = nullptr;
    QRadioButton *v35_ = nullptr;
    QListWidget *foundCards_ = nullptr;
    QListWidget *configuredCard_ = nullptr;
    QPushButton *set_ = nullptr;
    std::array<QCheckBox *, 8> options_{};
    QListWidget *valueList_ = nullptr;
    QLineEdit *value_ = nullptr;
    QLabel *minimum_ = nullptr;
    QLabel *maximum_ = nullptr;
    QPointer<CheckMessagesDialog> checkDialog_;
};

}  // namespace kova::trevan
