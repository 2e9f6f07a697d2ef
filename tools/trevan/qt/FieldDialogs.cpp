/*
 * Builds three small modal forms on one FieldDialog and passes their text to the read and write
 * functions. A run function reads the stored values, adds the fields, hands finish() a store
 * callback and blocks in exec(). The callback turns the edits back into plain strings, and its
 * result decides whether OK closes the form.
 */
#include "tools/trevan/qt/FieldDialogs.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "tools/trevan/Dialogs.h"

namespace kova::trevan {

FieldDialog::FieldDialog(const QString &caption, unsigned helpTopic, Configurator &configurator,
                         QWidget *parent)
    : QDialog(parent), configurator_(configurator), helpTopic_(helpTopic) {
    setWindowTitle(caption);
    auto *layout = new QVBoxLayout(this);
    form_ = new QFormLayout;
    layout->addLayout(form_);
}

// The dialog owns the edit, so the pointer returned is good only while the dialog lives.
QLineEdit *FieldDialog::addField(int id, const QString &label, const std::string &text) {
    auto *edit = new QLineEdit(QString::fromStdString(text), this);
    edit->setObjectName(QString("edit%1").arg(id));
    // Set after the text, so a stored text over the limit is cut as well.
    edit->setMaxLength(kDialogFieldLimit);
    form_->addRow(label, edit);
    return edit;
}

void FieldDialog::addNote(const QString &text) {
    form_->addRow(new QLabel(text, this));
}

void FieldDialog::finish(std::function<bool()> store) {
    auto *buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    // The constructor made this layout a QVBoxLayout, so the cast holds, and the buttons come
    // below form_, which is in it already.
    static_cast<QVBoxLayout *>(layout())->addWidget(buttons);
    // store is captured by copy because the parameter is gone by the time OK is pressed; when it
    // returns false the form stays open with what was typed.
    connect(buttons, &QDialogButtonBox::accepted, this, [this, store] {
        if (store()) {
            accept();
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [this] { configurator_.showHelp(helpTopic_); });
}

void FieldDialog::closeEvent(QCloseEvent *event) {
    event->ignore();
}

void runDirectoriesDialog(Configurator &configurator, ui::UiPort &ui, QWidget *parent) {
    const Edition &edition = configurator.edition();
    const DirectoriesFields fields = readDirectories(edition);
    FieldDialog dialog(kDirectoriesCaption, kHelpDirectories, configurator, parent);
    QLineEdit *directory = dialog.addField(101, "Default directory:", fields.defaultDirectory);
    QLineEdit *testCode = nullptr;
    if (edition.isa()) {
        testCode = dialog.addField(102, "Test code pathname:", fields.testCode);
    }
    QLineEdit *code = dialog.addField(103, "BSC code pathname:", fields.code);
    dialog.addNote(codeHint(edition));
    // The captures by reference hold because the callback runs inside exec(), while these locals
    // are alive; testCode is null in the edition without that field.
    dialog.finish([&] {
        DirectoriesFields written;
        written.defaultDirectory = directory->text().toStdString();
        written.testCode = testCode != nullptr ? testCode->text().toStdString() : "";
        written.code = code->text().toStdString();
        return writeDirectories(edition, written, ui);
    });
    dialog.exec();
}

void runConfigPathDialog(Configurator &configurator, ui::UiPort &ui, QWidget *parent) {
    // Read once, so the label, the text shown and the pathname written belong to the same card.
    const unsigned card = configurator.currentCard();
    FieldDialog dialog(kConfigPathCaption, kHelpConfigPath, configurator, parent);
    QLineEdit *path =
        dialog.addField(101, QString::fromStdString(configPathLabel(card)), readConfigPath(card));
    dialog.finish([&] { return writeConfigPath(card, path->text().toStdString(), ui); });
    dialog.exec();
}

void runDriverOptionsDialog(Configurator &configurator, ui::UiPort &ui, QWidget *parent) {
    FieldDialog dialog(kDriverOptionsCaption, kHelpDriverOptions, configurator, parent);
    QLineEdit *timeout = dialog.addField(101, "KOVA processor timeout (secs):", readTimeoutField());
    dialog.finish([&] { return writeTimeoutField(timeout->text().toStdString(), ui); });
    dialog.exec();
}

}  // namespace kova::trevan
