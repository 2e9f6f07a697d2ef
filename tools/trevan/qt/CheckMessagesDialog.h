#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QListWidget;

// "Configuration Check Messages": the modeless list of the check's messages. Only its Close
// button closes it (it asks the main window to destroy it); Escape and the title bar's close
// do nothing.
namespace kova::trevan {

class CheckMessagesDialog : public QDialog {
    Q_OBJECT

  public:
    explicit CheckMessagesDialog(QWidget *owner);

    void setMessages(const std::vector<std::string> &messages);
    QListWidget *list() const { return list_; }

  signals:
    void closeRequested();
    void helpRequested();

  protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override {}

  private:
    QListWidget *list_;
};

}  // namespace kova::trevan
