/*
 * Checks ScriptedUi from both sides: what the caller gets back, and what the records and
 * problems() hold afterwards. The tests cover a script that fits, a box without an answer, an
 * answer that fits no button, and the card, save-file and help calls.
 */
#include "common/ui/ScriptedUi.h"

#include <gtest/gtest.h>

namespace kova::ui {
namespace {

TEST(ScriptedUiTest, RecordsEveryBoxAndAnswersInScriptOrder) {
    ScriptedUi ui;
    ui.answer(Answer::No).answer(Answer::Cancel);
    EXPECT_EQ(ui.messageBox("Configuration Load Error", "Reset?", Buttons::YesNo, Icon::Stop),
              Answer::No);
    EXPECT_EQ(ui.messageBox("Quit TREVAN", "Save?", Buttons::YesNoCancel, Icon::Question),
              Answer::Cancel);
    // ASSERT rather than EXPECT, since the indexing below would be out of range if fewer boxes had
    // been recorded.
    ASSERT_EQ(ui.boxes().size(), 2u);
    EXPECT_EQ(ui.boxes()[0].text, "Reset?");
    EXPECT_EQ(ui.boxes()[0].buttons, Buttons::YesNo);
    EXPECT_EQ(ui.boxes()[0].icon, Icon::Stop);
    EXPECT_EQ(ui.captions(), (std::vector<std::string>{"Configuration Load Error", "Quit TREVAN"}));
    EXPECT_TRUE(ui.problems().empty());
    EXPECT_EQ(ui.unusedAnswers(), 0u);
}

TEST(ScriptedUiTest, UnscriptedBoxTakesItsDefaultAndIsAProblem) {
    ScriptedUi ui;
    // Position 1 of Yes, No, Cancel is No, so the fallback is seen to follow defaultButton and not
    // simply the first button.
    EXPECT_EQ(ui.messageBox("Quit TREVAN", "Save?", Buttons::YesNoCancel, Icon::Question, 1),
              Answer::No);
    ASSERT_EQ(ui.problems().size(), 1u);
    EXPECT_NE(ui.problems()[0].find("Quit TREVAN"), std::string::npos);
}

TEST(ScriptedUiTest, AnswerThatIsNotAButtonIsAProblem) {
    ScriptedUi ui;
    ui.answer(Answer::Yes);
    EXPECT_EQ(ui.messageBox("Fatal Error", "Check the path.", Buttons::Ok, Icon::Information),
              Answer::Ok);
    ASSERT_EQ(ui.problems().size(), 1u);
    // Neither the caption nor the text contains "Yes", so a match proves that the message names
    // the rejected answer.
    EXPECT_NE(ui.problems()[0].find("Yes"), std::string::npos);
}

TEST(ScriptedUiTest, DialogsAndHelpAreRecordedAndScripted) {
    ScriptedUi ui;
    ui.answerCardSelection(CardSelection{true, 7, false, false});
    ui.answerSaveFile(std::string("/tmp/out.txt"));
    CardSelectionRequest cards;
    cards.cards = {0, 1, 2};
    cards.currentCard = 1;
    cards.reduced = true;
    // Card 7 gives 7 + 1 = 8 although the request lists only 0, 1 and 2: a scripted selection is
    // not checked against the request.
    EXPECT_EQ(ui.selectCard(cards).result(), 8);
    EXPECT_EQ(ui.selectCard(cards).result(), 0);  // unscripted: Cancel
    SaveFileRequest save;
    save.title = "Save Configuration in Text Form...";
    EXPECT_EQ(ui.saveFile(save), "/tmp/out.txt");
    EXPECT_EQ(ui.saveFile(save), std::nullopt);  // unscripted: Cancel
    ui.showHelp("trevan.hlp", 12);
    ui.closeHelp("trevan.hlp");

    ASSERT_EQ(ui.cardSelections().size(), 2u);
    EXPECT_EQ(ui.cardSelections()[0].cards, (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_TRUE(ui.cardSelections()[0].reduced);
    ASSERT_EQ(ui.saveFileRequests().size(), 2u);
    EXPECT_EQ(ui.saveFileRequests()[0].title, "Save Configuration in Text Form...");
    EXPECT_EQ(ui.help(),
              (std::vector<HelpEvent>{{"trevan.hlp", 12, false}, {"trevan.hlp", 0, true}}));
    // One problem comes from the second selectCard() and one from the second saveFile(); the help
    // calls add none.
    EXPECT_EQ(ui.problems().size(), 2u);
}

}  // namespace
}  // namespace kova::ui
