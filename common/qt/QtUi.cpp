/*
 * Turns the requests of the UI port into Qt windows and their results back into the port's types.
 * The message box, card dialog and save dialog are local objects run with exec(), so these calls
 * return only after the dialog has ended. The help viewer is different: it stays open beside the
 * program, and showHelp and closeHelp share it through help_ and helpFile_.
 */
#include "common/qt/QtUi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>

#include "common/qt/SelCardDialog.h"

namespace kova::qtui {

namespace {

// Each answer has its own button, which lets show() find the answer again from the button clicked.
QMessageBox::StandardButton standardButton(ui::Answer answer) {
    switch (answer) {
        case ui::Answer::Ok:
            return QMessageBox::Ok;
        case ui::Answer::Cancel:
            return QMessageBox::Cancel;
        case ui::Answer::Yes:
            return QMessageBox::Yes;
        case ui::Answer::No:
            return QMessageBox::No;
        case ui::Answer::Retry:
            return QMessageBox::Retry;
        case ui::Answer::Abort:
            return QMessageBox::Abort;
        case ui::Answer::Ignore:
            return QMessageBox::Ignore;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon qtIcon(ui::Icon icon) {
    switch (icon) {
        case ui::Icon::None:
            return QMessageBox::NoIcon;
        case ui::Icon::Information:
            return QMessageBox::Information;
        case ui::Icon::Exclamation:
            return QMessageBox::Warning;
        case ui::Icon::Stop:
            return QMessageBox::Critical;
        case ui::Icon::Question:
            return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QString helpPage(std::string_view helpFile, unsigned topic) {
    QString folder = qEnvironmentVariable("KOVA_HELP_DIR");
    if (folder.isEmpty()) {
        folder = QCoreApplication::applicationDirPath() + "/../share/kova/help";
    }
    // Drops any folder and the last extension only: "docs/a.b.hlp" with topic 12 gives
    // a.b/12.html.
    const QString base =
        QFileInfo(QString::fromUtf8(helpFile.data(), helpFile.size())).completeBaseName();
    return QDir(folder).filePath(base + "/" + QString::number(topic) + ".html");
}

}  // namespace

ui::Answer QtUi::show(const ui::MessageBox &box) {
    QMessageBox message(qtIcon(box.icon), QString::fromStdString(box.caption),
                        QString::fromStdString(box.text), QMessageBox::NoButton, parent_);
    const auto answers = ui::answersOf(box.buttons);
    for (ui::Answer answer : answers) {
        message.addButton(standardButton(answer));
    }
    // Has to follow the loop, as only a button already in the box can become its default.
    message.setDefaultButton(standardButton(box.defaultAnswer()));
    const auto clicked = static_cast<QMessageBox::StandardButton>(message.exec());
    for (ui::Answer answer : answers) {
        if (standardButton(answer) == clicked) {
            return answer;
        }
    }
    // Closed without a button (Escape where the box has no Cancel): its default.
    return box.defaultAnswer();
}

ui::CardSelection QtUi::selectCard(const ui::CardSelectionRequest &request) {
    SelCardDialog dialog(request, parent_);
    // The result of exec() is not needed here: selection() reads it from the dialog, which is
    // still alive.
    dialog.exec();
    return dialog.selection();
}

std::optional<std::string> QtUi::saveFile(const ui::SaveFileRequest &request) {
    QStringList filters;
    for (const ui::FileFilter &filter : request.filters) {
        const QString name = QString::fromStdString(filter.name);
        // Qt takes the patterns from the parentheses, so "Text" with "*.txt" becomes "Text
        // (*.txt)"; a name that has an opening parenthesis already is used as it is.
        filters << (name.contains('(')
                        ? name
                        : name + " (" + QString::fromStdString(filter.pattern) + ")");
    }
    QFileDialog dialog(parent_, QString::fromStdString(request.title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    // An index past the end leaves the filter the dialog chose by itself.
    if (request.selectedFilter < static_cast<std::size_t>(filters.size())) {
        dialog.selectNameFilter(filters[static_cast<int>(request.selectedFilter)]);
    }
    dialog.selectFile(QString::fromStdString(request.fileName));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString path = dialog.selectedFiles().front();
    // A path in a missing folder is reported just like a cancelled dialog.
    if (request.pathMustExist && !QFileInfo(path).absoluteDir().exists()) {
        return std::nullopt;
    }
    return path.toStdString();
}

void QtUi::showHelp(std::string_view helpFile, unsigned topic) {
    // Closing the viewer deletes it, and the QPointer then turns null, so the next call makes a
    // new one; an open viewer is reused.
    auto *browser = qobject_cast<QTextBrowser *>(help_.data());
    if (browser == nullptr) {
        browser = new QTextBrowser;
        browser->setAttribute(Qt::WA_DeleteOnClose);
        browser->resize(560, 420);
        help_ = browser;
    }
    helpFile_ = std::string(helpFile);
    browser->setWindowTitle(QString::fromUtf8(helpFile.data(), helpFile.size()));
    browser->setSource(QUrl::fromLocalFile(helpPage(helpFile, topic)));
    browser->show();
    browser->raise();
}

void QtUi::closeHelp(std::string_view helpFile) {
    // A viewer that has since moved on to another help file stays open.
    if (help_ && helpFile_ == helpFile) {
        help_->close();
    }
}

}  // namespace kova::qtui
