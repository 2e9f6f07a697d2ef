#pragma once

#include <deque>
#include <string>
#include <vector>

#include "common/ui/UiPort.h"

// The UI port of the tests: it records everything the core asks for and answers from a
// script given beforehand, in order.
//
// Whatever is asked without a scripted answer gets the safe answer (a box its default button,
// the card dialog Cancel, the save dialog Cancel) and is noted in problems(), as is a
// scripted answer that is not one of the box's buttons (the box then takes its default). A
// test that scripts exactly what it expects checks that problems() is empty.
namespace kova::ui {

struct HelpEvent {
    std::string helpFile;
    unsigned topic = 0;
    bool closed = false;  // true for closeHelp (topic 0)

    friend bool operator==(const HelpEvent &, const HelpEvent &) = default;
};

class ScriptedUi : public UiPort {
  public:
    // Scripts the next answers, each used once, in the order given.
    ScriptedUi &answer(Answer next);
    ScriptedUi &answerCardSelection(const CardSelection &next);
    ScriptedUi &answerSaveFile(std::optional<std::string> next);

    Answer show(const MessageBox &box) override;
    CardSelection selectCard(const CardSelectionRequest &request) override;
    std::optional<std::string> saveFile(const SaveFileRequest &request) override;
    void showHelp(std::string_view helpFile, unsigned topic) override;
    void closeHelp(std::string_view helpFile) override;

    const std::vector<MessageBox> &boxes() const { return boxes_; }
    // The captions of the boxes shown, in order.
    std::vector<std::string> captions() const;
    const std::vector<CardSelectionRequest> &cardSelections() const { return cardSelections_; }
    const std::vector<SaveFileRequest> &saveFileRequests() const { return saveFiles_; }
    const std::vector<HelpEvent> &help() const { return help_; }

    // Everything that was asked without a fitting scripted answer.
    const std::vector<std::string> &problems() const { return problems_; }
    // Scripted answers not used yet.
    std::size_t unusedAnswers() const;

    // Forgets the records (not the script).
    void clearRecords();

  private:
    std::deque<Answer> answers_;
    std::deque<CardSelection> cardAnswers_;
    std::deque<std::optional<std::string>> saveAnswers_;
    std::vector<MessageBox> boxes_;
    std::vector<CardSelectionRequest> cardSelections_;
    std::vector<SaveFileRequest> saveFiles_;
    std::vector<HelpEvent> help_;
    std::vector<std::string> problems_;
};

}  // namespace kova::ui
