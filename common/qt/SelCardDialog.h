#pragma once

#include <QDialog>

#include "common/ui/UiPort.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// SELCARD, the card selection dialog "New KOVA Card". It shows what a request asks for and
// reports the user's choices; what is listed and what is stored is the caller's
// (common/cardselect). Each control carries its dialog id in the property "controlId" and an
// object name after it ("id101"): 1 OK, 2 Cancel, 101 the card list, 102 "Set as default on
// startup", 103 the start-up card, 104 "Always ask for card number on program startup" (absent
// in the reduced form, where 102 is disabled).
namespace kova::qtui {

class SelCardDialog : public QDialog {
    Q_OBJECT

  public:
    explicit SelCardDialog(const ui::CardSelectionRequest &request, QWidget *parent = nullptr);

    // The choices as they stand; ok is true after OK.
    ui::CardSelection selection() const;

    // The control with a dialog id, or nullptr.
    QWidget *control(int id) const;

  protected:
    // The window's close command is swallowed: only OK and Cancel end the dialog.
    void closeEvent(QCloseEvent *event) override;

  private:
    void selectionChanged(int index);

    QComboBox *cards_;
    QCheckBox *setDefault_;
    QLabel *startupCard_;
    QCheckBox *askOnStartup_ = nullptr;
    QPushButton *ok_;
    QPushButton *cancel_;
    uint8_t chosen_;
};

}  // namespace kova::qtui
