/*
 * Runs the start-up and change-of-card sequences against a registrar that counts users and a UI
 * whose dialog answers are scripted. A test stores settings through ToolSettings, queues the
 * dialog answers it needs, runs the session, then checks the outcome, the order of registrar calls
 * and the boxes shown. The sessions of one test share the registrar, the UI and the stored
 * settings, so counts, refusals and recorded boxes carry over from one session to the next.
 */
#include "common/cardselect/CardSession.h"

#include <gtest/gtest.h>

#include <set>

#include "common/ui/ScriptedUi.h"
#include "tests/support/TempRoot.h"

namespace kova::cardselect {
namespace {

using ui::CardSelection;
using ui::ScriptedUi;

// A registrar that keeps counts as the driver does and logs the calls in order.
class FakeRegistrar : public CardRegistrar {
  public:
    int registerCard(uint8_t card) override {
        calls.push_back("register " + std::to_string(card));
        // The range check comes first because a card above 15 would index past the end of counts.
        if (card > 15 || refused.count(card) != 0) {
            return 0;
        }
        // The first user raises the count from 0 to 1 and gets 2; a later one gets 1.
        return ++counts[card] == 1 ? 2 : 1;
    }
    int deregisterCard(uint8_t card) override {
        calls.push_back("deregister " + std::to_string(card));
        if (card > 15 || counts[card] == 0) {
            return 0;
        }
        // The reverse of registering: the release that brings the count to 0 returns 2.
        return --counts[card] == 0 ? 2 : 1;
    }
    uint32_t getCards() override { return configured; }

    // All sixteen cards are configured. The low half stays 0 whatever gets registered, as getCards
    // returns this word unchanged.
    uint32_t configured = 0xFFFF0000;
    std::set<uint8_t> refused;
    unsigned counts[16] = {};
    std::vector<std::string> calls;
};

class CardSessionTest : public ::testing::Test {
  protected:
    // The session keeps references to the fixture's cards and ui, so it must not outlive the
    // fixture.
    CardSession session(const ToolIdentity &identity) { return {identity, cards, ui}; }

    // Declared first, so it is built before the other members and destroyed after them.
    testsupport::TempRoot root;
    FakeRegistrar cards;
    ScriptedUi ui;
};

TEST_F(CardSessionTest, DefaultCardWithoutAskingAndTheTitle) {
    // Written through a separate settings object; the session meets the value only by reading the
    // same INI file.
    ToolSettings("pello.ini").writeDefaultCardNumber(5);
    auto s = session(pelloIdentity());
    EXPECT_EQ(s.startUp(""), CardSession::StartUp::Registered);
    EXPECT_EQ(s.currentCard(), 5);
    EXPECT_EQ(s.title(), "The PELLOitor (Card 5)");
    EXPECT_EQ(cards.calls, (std::vector<std::string>{"register 5"}));
    EXPECT_TRUE(ui.cardSelections().empty());
}

TEST_F(CardSessionTest, CommandLineCardWinsEvenWhenAskingIsSet) {
    ToolSettings("solka.ini").writeAskForCardOnStartup(true);
    auto s = session(solkaIdentity());
    // No dialog answer is queued, as the command line must settle the card before the ask flag is
    // looked at.
    EXPECT_EQ(s.startUp("-3"), CardSession::StartUp::Registered);
    EXPECT_EQ(s.currentCard(), 3);
    EXPECT_TRUE(ui.cardSelections().empty());
}

TEST_F(CardSessionTest, AskingShowsTheDialogAndCancelEndsTheTool) {
    ToolSettings("druve.ini").writeAskForCardOnStartup(true);
    auto s = session(druveIdentity());
    ui.answerCardSelection(CardSelection{false, 0, false, true});
    EXPECT_EQ(s.startUp("-17"), CardSession::StartUp::Cancelled);  // -17 gives no card
    // Cancel has to return before any registration, and without a box.
    EXPECT_TRUE(cards.calls.empty());
    EXPECT_TRUE(ui.boxes().empty());

    // Cancel stored nothing, so the ask setting is still on and the second session shows the
    // dialog too.
    auto t = session(druveIdentity());
    ui.answerCardSelection(CardSelection{true, 9, false, true});
    EXPECT_EQ(t.startUp(""), CardSession::StartUp::Registered);
    EXPECT_EQ(t.currentCard(), 9);
    EXPECT_EQ(t.title(), "DRUVE - Receive for BSCV2 (P-T-P/Passive) (Card 9)");
}

TEST_F(CardSessionTest, RefusedStartUpCardShowsTheFatalBoxOfEachTool) {
    struct Case {
        // A reference is enough here, because each identity is a static object that lives until
        // the program ends.
        const ToolIdentity &identity;
        std::string caption;
        std::string text;
    };
    const Case cases[] = {
        {pelloIdentity(), "PELLO FATAL ERROR",
         "Unable to register card 20!  PELLO will now terminate.  (Default card number may be "
         "changed by editing PELLO.INI.)"},
        {solkaIdentity(), "SOLKA FATAL ERROR",
         "Unable to register card 20!  SOLKA will now terminate.  (Default card number may be "
         "changed by editing SOLKA.INI.)"},
        {druveIdentity(), "DRUVE FATAL ERROR",
         "Unable to register card 20!  DRUVE will now terminate.  (Default card number may be "
         "changed by editing DRUVE.INI.)"},
    };
    for (const Case &c : cases) {
        // A stored default of 16 to 255 is not checked; the registration refuses it.
        ToolSettings(c.identity.iniFile).writeDefaultCardNumber(20);
        // The three rounds share one ui; without this the second round would find two boxes
        // instead of one.
        ui.clearRecords();
        auto s = session(c.identity);
        EXPECT_EQ(s.startUp(""), CardSession::StartUp::RegisterFailed);
        ASSERT_EQ(ui.boxes().size(), 1u);
        EXPECT_EQ(ui.boxes()[0].caption, c.caption);
        EXPECT_EQ(ui.boxes()[0].text, c.text);
        EXPECT_EQ(ui.boxes()[0].icon, ui::Icon::Stop);
    }
}

TEST_F(CardSessionTest, ChangeRegistersTheNewCardBeforeReleasingTheOld) {
    auto s = session(solkaIdentity());
    ASSERT_EQ(s.startUp("-1"), CardSession::StartUp::Registered);
    ui.answerCardSelection(CardSelection{true, 4, false, false});
    EXPECT_TRUE(s.changeCard());
    EXPECT_EQ(s.currentCard(), 4);
    // The order matters here: releasing card 1 first would leave the tool without a card if card 4
    // were refused.
    EXPECT_EQ(cards.calls, (std::vector<std::string>{"register 1", "register 4", "deregister 1"}));
    EXPECT_EQ(s.title(), "Basic Functions BSC Tester (Card 4)");
}

TEST_F(CardSessionTest, ChoosingTheCardInUseKeepsItRegistered) {
    auto s = session(pelloIdentity());
    ASSERT_EQ(s.startUp("-2"), CardSession::StartUp::Registered);
    ui.answerCardSelection(CardSelection{true, 2, false, false});
    EXPECT_TRUE(s.changeCard());
    // The count went from 1 to 2 and back to 1, so the card in use was never free in between.
    EXPECT_EQ(cards.counts[2], 1u);
    EXPECT_EQ(cards.calls, (std::vector<std::string>{"register 2", "register 2", "deregister 2"}));
}

TEST_F(CardSessionTest, CancelAndRefusalKeepTheOldCard) {
    auto s = session(pelloIdentity());
    ASSERT_EQ(s.startUp("-2"), CardSession::StartUp::Registered);
    // The cancelled answer still carries card 3, which must be ignored.
    ui.answerCardSelection(CardSelection{false, 3, false, false});
    EXPECT_FALSE(s.changeCard());
    // The refusal stays in force to the end of the test, so it also stops the second session's
    // change below.
    cards.refused.insert(3);
    ui.answerCardSelection(CardSelection{true, 3, false, false});
    EXPECT_FALSE(s.changeCard());
    EXPECT_EQ(s.currentCard(), 2);
    // Neither the Cancel nor the refusal may reach the release of the old card.
    EXPECT_EQ(cards.counts[2], 1u);
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].caption, "PELLO Critical Error");
    EXPECT_EQ(ui.boxes()[0].text, "Unable to register specified card!");

    // The tester and the receiver use their fatal caption for the same box.
    auto t = session(druveIdentity());
    // The first session still holds card 2, so this registration returns 1 as a further user,
    // which also counts as Registered.
    ASSERT_EQ(t.startUp("-2"), CardSession::StartUp::Registered);
    ui.answerCardSelection(CardSelection{true, 3, false, false});
    EXPECT_FALSE(t.changeCard());
    // The first session's box is still recorded, so the new one is the last in the list.
    EXPECT_EQ(ui.boxes().back().caption, "DRUVE FATAL ERROR");
}

}  // namespace
}  // namespace kova::cardselect
