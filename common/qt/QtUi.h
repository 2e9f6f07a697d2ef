#pragma once

#include <QPointer>
#include <QWidget>

#include "common/ui/UiPort.h"

// The UI port with real windows: Qt message boxes, the SELCARD dialog, the save-file dialog
// and a help viewer. Every call runs on the GUI thread; the windows are owned by parent when
// one is given (a tool's main window), else they have no owner.
namespace kova::qtui {

class QtUi : public ui::UiPort {
  public:
    explicit QtUi(QWidget *parent = nullptr) : parent_(parent) {}

    void setParent(QWidget *parent) { parent_ = parent; }

    ui::Answer show(const ui::MessageBox &box) override;
    ui::CardSelection selectCard(const ui::CardSelectionRequest &request) override;
    std::optional<std::string> saveFile(const ui::SaveFileRequest &request) override;
    // Help pages are files "<help file without extension>/<topic>.html" under the folder the
    // variable KOVA_HELP_DIR names, or share/kova/help beside the program.
    void showHelp(std::string_view helpFile, unsigned topic) override;
    void closeHelp(std::string_view helpFile) override;

  private:
    QPointer<QWidget> parent_;
    QPointer<QWidget> help_;
    std::string helpFile_;
};

}  // namespace kova::qtui
