#pragma once

#include <iosfwd>
#include <string>

#include "common/ui/UiPort.h"

// The UI port of KOVA_UI=none: no window is ever shown.
//
// - A message box is written as exactly one line "caption: text" (each line break of the
//   text becomes one blank) and answered with its default button.
// - The card selection dialog answers as its default button OK does with nothing touched: the
//   current card, "Set as default" unchecked, "Always ask" as it was.
// - The save-file dialog answers as its Save button does with the preset name, except where
//   the dialog itself would not accept that name: no name, a folder that does not exist
//   while the path must exist, or an existing file while overwriting must be confirmed (the
//   confirmation's safe answer is No). Those give Cancel.
// - Help is not shown.
namespace kova::ui {

// The one line a message box becomes, without the line end.
std::string headlessLine(const MessageBox &box);

class HeadlessUi : public UiPort {
  public:
    // Writes the lines to standard error.
    HeadlessUi();
    // Writes the lines to out, which must outlive this object.
    explicit HeadlessUi(std::ostream &out);

    Answer show(const MessageBox &box) override;
    CardSelection selectCard(const CardSelectionRequest &request) override;
    std::optional<std::string> saveFile(const SaveFileRequest &request) override;
    void showHelp(std::string_view helpFile, unsigned topic) override;
    void closeHelp(std::string_view helpFile) override;

  private:
    std::ostream &out_;
};

}  // namespace kova::ui
