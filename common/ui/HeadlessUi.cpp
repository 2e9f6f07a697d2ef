/*
 * Answers each UI request at once without a window: message boxes become lines on a stream, and
 * dialogs return what their default button would give.
 */
#include "common/ui/HeadlessUi.h"

#include <filesystem>
#include <iostream>

namespace kova::ui {

namespace fs = std::filesystem;

std::string headlessLine(const MessageBox &box) {
    std::string line = box.caption;
    line += ": ";
    const std::string &text = box.text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // "\r\n" is one line break, as is a lone "\r" or "\n".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                // Skips the "\n" of a pair so that it yields one blank; "a\r\n\nb" holds two
                // breaks and becomes "a", two blanks and "b".
                ++i;
            }
            line += ' ';
        } else {
            line += c;
        }
    }
    return line;
}

HeadlessUi::HeadlessUi() : out_(std::cerr) {}

HeadlessUi::HeadlessUi(std::ostream &out) : out_(out) {}

Answer HeadlessUi::show(const MessageBox &box) {
    out_ << headlessLine(box) << '\n';
    // Makes the line visible before the caller acts on the answer.
    out_.flush();
    return box.defaultAnswer();
}

CardSelection HeadlessUi::selectCard(const CardSelectionRequest &request) {
    CardSelection selection;
    selection.ok = true;
    selection.card = request.currentCard;
    selection.askOnStartup = request.askOnStartup;
    return selection;
}

std::optional<std::string> HeadlessUi::saveFile(const SaveFileRequest &request) {
    if (request.fileName.empty()) {
        return std::nullopt;
    }
    const fs::path path(request.fileName);
    std::error_code ec;
    if (request.pathMustExist) {
        // A bare file name has no parent path, so the working directory is checked instead.
        const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
        // The error_code overload does not throw; a folder that cannot be examined counts as
        // missing and gives Cancel.
        if (!fs::is_directory(folder, ec)) {
            return std::nullopt;
        }
    }
    if (request.overwritePrompt && fs::exists(path, ec)) {
        return std::nullopt;
    }
    return request.fileName;
}

void HeadlessUi::showHelp(std::string_view, unsigned) {}

void HeadlessUi::closeHelp(std::string_view) {}

}  // namespace kova::ui
