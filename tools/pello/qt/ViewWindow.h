#pragma once

#include <QMdiSubWindow>
#include <vector>

#include "tools/pello/View.h"

class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

// One view as a child window of the main window's workspace: its caption, its labels and value
// controls, "&Close" (399), and FLUSH (550), "Pause" (100) or the Polling Meter's controls where
// the view has them. It shows the core's state and redraws only when the core's revision moved.
namespace kova::pello {

class ViewWindow : public QMdiSubWindow {
    Q_OBJECT

  public:
    ViewWindow(View &view, CommandPort &port, QWidget *parent = nullptr);

    uint16_t menuId() const { return menuId_; }
    // Shows what the core holds now.
    void refresh();

  signals:
    // The Close button or the system menu's Close: the frame destroys the view.
    void closeRequested(uint16_t menuId);

  protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

  private:
    View &view_;
    uint16_t menuId_;
    uint32_t shownRevision_ = ~0u;
    std::vector<QLabel *> values_;
    QListWidget *list_ = nullptr;
    QRadioButton *indicator_ = nullptr;
    bool closing_ = false;
};

}  // namespace kova::pello
