#pragma once

#include <QDialog>

#include "tools/pello/ConfigureDialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;

// "PELLO Configuration": the two intervals, "Enable timer" and the timer's state. OK applies
// the core's rules and stays open when they refuse; Cancel changes nothing.
namespace kova::pello {

class ConfigDialog : public QDialog {
    Q_OBJECT

  public:
    ConfigDialog(PollingEngine &engine, PelloSettings &settings, ui::UiPort &ui,
                 QWidget *parent = nullptr);

  public slots:
    void accept() override;

  protected:
    // The system menu's Close is swallowed: only OK and Cancel end the dialog.
    void closeEvent(QCloseEvent *event) override;

  private:
    PollingEngine &engine_;
    PelloSettings &settings_;
    ui::UiPort &ui_;
    QLineEdit *loop_;
    QLineEdit *ms_;
    QCheckBox *timer_;
};

}  // namespace kova::pello
