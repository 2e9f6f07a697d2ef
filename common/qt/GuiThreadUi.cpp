/*
 * Forwards the UI calls to the inner port through onGuiThread. As the caller is held until the
 * call has run, the lambdas may capture its arguments and result variable by reference.
 */
#include "common/qt/GuiThreadUi.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace kova::qtui {

GuiThreadUi::GuiThreadUi(ui::UiPort &inner, QObject *guiObject) : inner_(inner), gui_(guiObject) {}

template <class F>
void GuiThreadUi::onGuiThread(F &&call) {
    // A blocking queued call to the current thread would deadlock, so there the call runs in
    // place.
    if (!gui_ || QThread::currentThread() == gui_->thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(gui_.data(), std::forward<F>(call), Qt::BlockingQueuedConnection);
}

ui::Answer GuiThreadUi::show(const ui::MessageBox &box) {
    // The default stands as the answer if the queued call cannot be delivered.
    ui::Answer answer = box.defaultAnswer();
    onGuiThread([&] { answer = inner_.show(box); });
    return answer;
}

ui::CardSelection GuiThreadUi::selectCard(const ui::CardSelectionRequest &request) {
    ui::CardSelection selection;
    onGuiThread([&] { selection = inner_.selectCard(request); });
    return selection;
}

std::optional<std::string> GuiThreadUi::saveFile(const ui::SaveFileRequest &request) {
    std::optional<std::string> path;
    onGuiThread([&] { path = inner_.saveFile(request); });
    return path;
}

void GuiThreadUi::showHelp(std::string_view helpFile, unsigned topic) {
    onGuiThread([&] { inner_.showHelp(helpFile, topic); });
}

void GuiThreadUi::closeHelp(std::string_view helpFile) {
    onGuiThread([&] { inner_.closeHelp(helpFile); });
}

}  // namespace kova::qtui
