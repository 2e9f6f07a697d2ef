/*
 * Checks which cards the selection forms offer, what a form is filled with, and what an answer
 * returns and stores. The dialog tests queue an answer on the scripted UI before they call the
 * dialog, then look at the recorded request, the returned number and the profile file under the
 * temporary root. The returned number is the card plus one, which leaves 0 for a cancelled dialog.
 */
#include "common/cardselect/SelCard.h"

#include <gtest/gtest.h>

#include "common/ui/ScriptedUi.h"
#include "platform/Profile.h"
#include "tests/support/TempRoot.h"

namespace kova::cardselect {
namespace {

using testsupport::readFile;
using ui::CardSelection;
using ui::ScriptedUi;

// Builds a card word with the configured cards in the upper half: card n sets bit 16 + n, so {0,
// 3, 15} gives 0x80090000. Card numbers must stay below 16, as a larger one would shift past the
// 32 bits.
constexpr uint32_t configured(std::initializer_list<unsigned> cards) {
    uint32_t word = 0;
    for (unsigned card : cards) {
        word |= uint32_t{1} << (16 + card);
    }
    return word;
}

TEST(ListedCards, TheFormsListConfiguredOrAllCards) {
    const uint32_t word = configured({0, 3, 15}) | 0x0003;  // registered bits do not matter
    EXPECT_EQ(listedCards(SelCardForm::Full, word), (std::vector<uint8_t>{0, 3, 15}));
    EXPECT_EQ(listedCards(SelCardForm::Loader, word), (std::vector<uint8_t>{0, 3, 15}));
    // The configurator's form lists all 16 cards even though the word marks none as configured.
    EXPECT_EQ(listedCards(SelCardForm::Configurator, 0).size(), 16u);
    EXPECT_TRUE(listedCards(SelCardForm::Loader, 0x0000FFFF).empty());
}

TEST(SelCardRequest, ReducedFormsShowZeroAndNoAskBox) {
    auto full = selCardRequest(SelCardForm::Full, configured({1, 2}), 2, 7, true);
    EXPECT_FALSE(full.reduced);
    EXPECT_EQ(full.startupCard, 7u);
    EXPECT_TRUE(full.askOnStartup);
    EXPECT_EQ(full.currentCard, 2);
    auto loader = selCardRequest(SelCardForm::Loader, configured({1, 2}), 2, 7, true);
    EXPECT_TRUE(loader.reduced);
    EXPECT_EQ(loader.startupCard, 0u);
    EXPECT_FALSE(loader.askOnStartup);
}

class SelCardDialog : public ::testing::Test {
  protected:
    std::string ini() const { return readFile(root / "etc/kova/solka.ini"); }

    // Declared first, so the root exists before settings and ui are constructed and outlives them.
    testsupport::TempRoot root;
    ToolSettings settings{"solka.ini"};
    ScriptedUi ui;
};

TEST_F(SelCardDialog, ShowsTheStoredDefaultNotTheCardInUse) {
    // The stored default (4) differs from the card in use (2), so a mix-up of the two would show
    // in the request.
    settings.writeDefaultCardNumber(4);
    uint8_t ask = 0;
    ui.answerCardSelection(CardSelection{false, 0, false, false});
    EXPECT_EQ(SelCardDlg(ui, configured({2, 4}), 2, settings, ask), 0);
    ASSERT_EQ(ui.cardSelections().size(), 1u);
    EXPECT_EQ(ui.cardSelections()[0].startupCard, 4u);
    EXPECT_EQ(ui.cardSelections()[0].currentCard, 2);
    EXPECT_EQ(ui.cardSelections()[0].cards, (std::vector<uint8_t>{2, 4}));
    EXPECT_TRUE(ui.problems().empty());
}

TEST_F(SelCardDialog, CancelStoresNothing) {
    uint8_t ask = 0;
    // The cancelled answer still carries a card and both boxes checked; none of it may reach the
    // flag or the file.
    ui.answerCardSelection(CardSelection{false, 3, true, true});
    EXPECT_EQ(SelCardDlg(ui, configured({3}), 0, settings, ask), 0);
    EXPECT_EQ(ask, 0);
    EXPECT_EQ(ini(), "");
}

TEST_F(SelCardDialog, SetAsDefaultWritesTheChosenCard) {
    uint8_t ask = 0;
    ui.answerCardSelection(CardSelection{true, 3, true, false});
    EXPECT_EQ(SelCardDlg(ui, configured({3}), 0, settings, ask), 4);
    EXPECT_EQ(settings.defaultCardNumber(), 3);
    // The ask box matches the flag (both 0), so the key is not written and the read falls back to
    // "absent".
    EXPECT_EQ(
        platform::profile::getString("Hardware", "ask_for_card_on_startup", "absent", "solka.ini"),
        "absent");
}

TEST_F(SelCardDialog, AskBoxIsWrittenOnlyWhenItDiffersFromTheFlag) {
    uint8_t ask = 0;
    ui.answerCardSelection(CardSelection{true, 1, false, true});
    EXPECT_EQ(SelCardDlg(ui, configured({1}), 1, settings, ask), 2);
    EXPECT_EQ(ask, 1);
    EXPECT_EQ(settings.askForCardOnStartup(), 1);

    // The same answer again writes nothing: a hand edit of the file survives.
    platform::profile::writeString("Hardware", "ask_for_card_on_startup", "0", "solka.ini");
    // The flag is still 1 from the first call, so this answer counts as no change.
    ui.answerCardSelection(CardSelection{true, 1, false, true});
    EXPECT_EQ(SelCardDlg(ui, configured({1}), 1, settings, ask), 2);
    EXPECT_EQ(settings.askForCardOnStartup(), 0);

    // Unchecking writes "0".
    platform::profile::writeString("Hardware", "ask_for_card_on_startup", "1", "solka.ini");
    // Now the box differs from the flag, which is still 1, so both the flag and the file go to 0.
    ui.answerCardSelection(CardSelection{true, 1, false, false});
    SelCardDlg(ui, configured({1}), 1, settings, ask);
    EXPECT_EQ(ask, 0);
    EXPECT_EQ(settings.askForCardOnStartup(), 0);
    EXPECT_TRUE(ui.problems().empty());
}

TEST_F(SelCardDialog, EmptyListOkReturnsTheCurrentCard) {
    uint8_t ask = 0;
    ui.answerCardSelection(CardSelection{true, 6, false, false});
    EXPECT_EQ(SelCardDlg(ui, 0, 6, settings, ask), 7);
    EXPECT_TRUE(ui.cardSelections()[0].cards.empty());
}

TEST_F(SelCardDialog, ReducedFormStoresNothing) {
    // Both boxes come back checked, yet the reduced form must leave both profile files empty.
    ui.answerCardSelection(CardSelection{true, 5, true, true});
    EXPECT_EQ(SelCardDlgReduced(ui, SelCardForm::Loader, configured({5}), 0), 6);
    EXPECT_TRUE(ui.cardSelections()[0].reduced);
    EXPECT_EQ(ini(), "");
    EXPECT_EQ(readFile(root / "etc/kova/kova.ini"), "");
    ui.answerCardSelection(CardSelection{false, 5, false, false});
    EXPECT_EQ(SelCardDlgReduced(ui, SelCardForm::Configurator, 0, 0), 0);
    EXPECT_EQ(ui.cardSelections()[1].cards.size(), 16u);
}

}  // namespace
}  // namespace kova::cardselect
