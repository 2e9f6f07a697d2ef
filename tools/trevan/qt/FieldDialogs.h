#pragma once

#include <QDialog>
#include <functional>

#include "tools/trevan/Configurator.h"

class QFormLayout;
class QLineEdit;

// The configurator's small modal dialogs: "Directory and File Names", "Configuration File
// Pathname" and "Driver Interface Options". Each fills its fields from kova.ini, OK writes
// them back and closes, Cancel and Escape close, Help opens the dialog's topic; the title
// bar's close command is ignored.
namespace kova::trevan {

class FieldDialog : public QDialog {
    Q_OBJECT

  public:
    FieldDialog(const QString &caption, unsigned helpTopic, Configurator &configurator,
                QWidget *parent);

    // A labelled edit of at most 79 characters, named "edit<id>".
    QLineEdit *addField(int id, const QString &label, const std::string &text);
    void addNote(const QString &text);
    // Adds OK, Cancel and Help; OK runs store, and closes when it returns true.
    void finish(std::function<bool()> store);

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    Configurator &configurator_;
    unsigned helpTopic_;
    QFormLayout *form_;
};

void runDirectoriesDialog(Configurator &configurator, ui::UiPort &ui, QWidget *parent);
void runConfigPathDialog(Configurator &configurator, ui::UiPort &ui, QWidget *parent);
void runDriverOptionsDialog(Configurator &configurator, ui::UiPort &ui, QWidget *parent);

}  // namespace kova::trevan
