#pragma once

#include <QPointer>

#include "common/ui/UiPort.h"

class QObject;

// A UI port that may be used from any thread: each call runs on the thread of a GUI object
// (the GUI thread) and the calling thread waits for its answer. A tool's worker thread uses it
// so that its boxes are real windows of the GUI thread.
namespace kova::qtui {

class GuiThreadUi : public ui::UiPort {
  public:
    // inner is used on the GUI thread only; both must outlive this object.
    GuiThreadUi(ui::UiPort &inner, QObject *guiObject);

    ui::Answer show(const ui::MessageBox &box) override;
    ui::CardSelection selectCard(const ui::CardSelectionRequest &request) override;
    std::optional<std::string> saveFile(const ui::SaveFileRequest &request) override;
    void showHelp(std::string_view helpFile, unsigned topic) override;
    void closeHelp(std::string_view helpFile) override;

  private:
    template <class F>
    void onGuiThread(F &&call);

    ui::UiPort &inner_;
    QPointer<QObject> gui_;
};

}  // namespace kova::qtui
