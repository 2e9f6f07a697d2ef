#pragma once

#include <QMainWindow>
#include <thread>

#include "common/qt/GuiThreadUi.h"
#include "common/qt/QtUi.h"
#include "tools/galvor/LoaderApp.h"
#include "tools/galvor/MessageList.h"

class QListWidget;
class QPushButton;
class QAction;

// The loader's main window: Card Select, Load, Quit and the message list, with "About..." in
// its menu. A load runs on a worker thread; meanwhile the three buttons, the menu and closing
// the window are disabled, and each line appears in the list as the load produces it.
namespace kova::galvor {

class LoaderWindow : public QMainWindow, private LoaderView {
    Q_OBJECT

  public:
    LoaderWindow(const Edition &edition, CardApi &cards);
    ~LoaderWindow() override;

    // VEXASetup, the title and the card status line; false (after the "Initialization
    // Failure" box) when the driver cannot be opened.
    bool start();

    LoaderApp &app() { return app_; }
    bool loading() const { return worker_.joinable(); }
    const MessageList &messages() const { return messages_; }

    void cardSelect();
    void load();
    void about();

  signals:
    void loadFinished(int result);

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    void showMessage(const std::string &line) override;
    void appendLine(const QString &line);
    void endLoad(int result);
    void setCommandsEnabled(bool enabled);

    qtui::QtUi qtUi_;
    qtui::GuiThreadUi ui_;
    LoaderApp app_;
    MessageList messages_;
    QPushButton *cardSelect_;
    QPushButton *load_;
    QPushButton *quit_;
    QListWidget *list_;
    QAction *about_;
    std::thread worker_;
    bool started_ = false;
};

}  // namespace kova::galvor
