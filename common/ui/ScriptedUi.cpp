/*
 * Each dialog call first records its request, then takes the front entry of the queue for its own
 * kind of dialog; an empty queue adds a line to problems_ and yields the fallback. The three
 * queues are independent, so order matters among message boxes, but not between a box and a card
 * selection. Help calls return nothing and are only recorded.
 */
#include "common/ui/ScriptedUi.h"

namespace kova::ui {

ScriptedUi &ScriptedUi::answer(Answer next) {
    answers_.push_back(next);
    return *this;
}

ScriptedUi &ScriptedUi::answerCardSelection(const CardSelection &next) {
    cardAnswers_.push_back(next);
    return *this;
}

ScriptedUi &ScriptedUi::answerSaveFile(std::optional<std::string> next) {
    saveAnswers_.push_back(std::move(next));
    return *this;
}

Answer ScriptedUi::show(const MessageBox &box) {
    boxes_.push_back(box);
    if (answers_.empty()) {
        problems_.push_back("unscripted message box \"" + box.caption + ": " + box.text + "\"");
        return box.defaultAnswer();
    }
    const Answer next = answers_.front();
    answers_.pop_front();
    // The answer has already left the queue, so a misfit is used up. With Yes and then Ok scripted
    // for two boxes that have only OK, the first notes a problem and returns its default, and the
    // second takes the scripted Ok.
    if (!box.offers(next)) {
        problems_.push_back("scripted answer " + std::string(answerName(next)) +
                            " is not a button of \"" + box.caption + ": " + box.text + "\"");
        return box.defaultAnswer();
    }
    return next;
}

CardSelection ScriptedUi::selectCard(const CardSelectionRequest &request) {
    cardSelections_.push_back(request);
    if (cardAnswers_.empty()) {
        problems_.push_back("unscripted card selection");
        return CardSelection{};
    }
    const CardSelection next = cardAnswers_.front();
    cardAnswers_.pop_front();
    return next;
}

std::optional<std::string> ScriptedUi::saveFile(const SaveFileRequest &request) {
    saveFiles_.push_back(request);
    if (saveAnswers_.empty()) {
        problems_.push_back("unscripted save-file dialog \"" + request.title + "\"");
        return std::nullopt;
    }
    // The entry itself may be nullopt, which is a scripted Cancel: the caller sees the same result
    // as for an empty queue, but no problem is noted.
    std::optional<std::string> next = std::move(saveAnswers_.front());
    saveAnswers_.pop_front();
    return next;
}

void ScriptedUi::showHelp(std::string_view helpFile, unsigned topic) {
    help_.push_back(HelpEvent{std::string(helpFile), topic, false});
}

void ScriptedUi::closeHelp(std::string_view helpFile) {
    help_.push_back(HelpEvent{std::string(helpFile), 0, true});
}

std::vector<std::string> ScriptedUi::captions() const {
    std::vector<std::string> result;
    for (const MessageBox &box : boxes_) {
        result.push_back(box.caption);
    }
    return result;
}

std::size_t ScriptedUi::unusedAnswers() const {
    return answers_.size() + cardAnswers_.size() + saveAnswers_.size();
}

void ScriptedUi::clearRecords() {
    boxes_.clear();
    cardSelections_.clear();
    saveFiles_.clear();
    help_.clear();
    problems_.clear();
}

}  // namespace kova::ui
