// The loader application's core: the automated scan, the boxes, card selection and status,
// titles and the message list.
#include "tools/galvor/LoaderApp.h"

#include "common/ui/ScriptedUi.h"
#include "tools/galvor/MessageList.h"
#include "tools/galvor/tests/LoaderFixture.h"

namespace kova::galvor::testing {
namespace {

using Lines = std::vector<std::string>;

// Keeps what the application shows. These lines are separate from the fixture's own, which only
// loaders built by makeLoader fill.
class RecordingView : public LoaderView {
  public:
    void showMessage(const std::string &line) override { lines.push_back(line); }
    void showCardNumber(uint8_t card) override { numbers.push_back(card); }
    Lines lines;
    std::vector<uint8_t> numbers;
};

// Gives the application six T380 cards whose windows lie side by side in segment 0xD000, 0x2000
// bytes apart, so card 5 starts at offset 0xA000. All six share one code file.
class LoaderAppTest : public LoaderFixture {
  protected:
    void SetUp() override {
        for (uint8_t card = 0; card < 6; ++card) {
            cards.add(card, Model::T380);
            setIsaWindow(card, 0xD000, card * 0x2000u);
        }
        setCodeFile("code_440", firmwareImage(0x400));
        app.setView(&view);
    }

    // The cards the automated mode prepared, in order.
    std::vector<std::string> prepared() const {
        Lines result;
        for (const auto &call : cards.calls) {
            // The prefix has 8 characters, and what follows is the card number. A refused card is
            // included too, since the call is recorded whatever its result.
            if (call.rfind("prepare ", 0) == 0) {
                result.push_back(call.substr(8));
            }
        }
        return result;
    }

    ui::ScriptedUi ui;
    RecordingView view;
    // Declared after ui and view, so both exist before the application and are destroyed after it.
    LoaderApp app{galvor380(), cards, ui};
    std::atomic<bool> stop{false};
};

// A command line and the numbers of the cards it should prepare, in order.
struct ScanCase {
    std::string commandLine;
    Lines cards;
};

// Each dash introduces a card number, with or without spaces between. Text that is no number
// counts as 0, and numbers outside the card range are passed over without ending the scan. For
// example, "-2 -99 -4" loads 2 and 4, and "-260" loads 260 - 256 = 4.
TEST_F(LoaderAppTest, TheAutomatedScanLoadsTheCardsOfTheCommandLine) {
    const ScanCase cases[] = {
        {"-3", {"3"}},
        {"-0 -1", {"0", "1"}},
        {"-1-2", {"1", "2"}},
        {"-16", {}},
        {"x -", {}},
        {"--3", {}},
        {"- 5", {"5"}},
        {"-x", {"0"}},
        {"-3-", {"3"}},  // a last dash is ignored
        {"-2 -99 -4", {"2", "4"}},
        {"-260", {"4"}},  // the card is the number's low 8 bits
    };
    for (const ScanCase &c : cases) {
        SCOPED_TRACE(c.commandLine);
        // One application serves all cases, so the calls and boxes of the previous case must go
        // first.
        cards.calls.clear();
        ui.clearRecords();
        const int status = app.runAutomated(c.commandLine, stop);
        EXPECT_EQ(prepared(), c.cards);
        // A scan that finds no card to load also ends with this status, and the cleanup call below
        // is made even then.
        EXPECT_EQ(status, kExitLoaded);
        EXPECT_TRUE(ui.boxes().empty());
        EXPECT_EQ(cards.calls.back(), "cleanup");
    }
}

// A refused card does not end the scan: card 1 is still loaded, and one box reports the failure
// for the whole run. The answer to that box is queued before the run starts.
TEST_F(LoaderAppTest, AFailedLoadShowsTheLoaderMessageAndTheStatusSaysSo) {
    cards.prepareResults[0] = 1;  // card 0 in use
    ui.answer(ui::Answer::Ok);
    EXPECT_EQ(app.runAutomated("-0 -1", stop), kExitLoadFailed);
    EXPECT_EQ(prepared(), (Lines{"0", "1"}));
    EXPECT_EQ(cards.count("complete 1"), 1u);  // the second card still loaded
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].caption, "Loader Message");
    EXPECT_EQ(ui.boxes()[0].text,
              "ERROR(S) OCCURRED WHILE LOADING\nIt is advised that you run this program again "
              "interactively to trace the problem, and to ensure reliable operation of the KOVA "
              "card(s).");
    EXPECT_EQ(ui.boxes()[0].icon, ui::Icon::Exclamation);
    // The number is shown before the load is tried, so the refused card 0 is listed too.
    EXPECT_EQ(view.numbers, (std::vector<uint8_t>{0, 1}));
    EXPECT_TRUE(ui.problems().empty());
}

// The flag takes effect between cards. Card 1 still finishes its load, card 2 is never prepared,
// and the cleanup call is made as after a full scan.
TEST_F(LoaderAppTest, TheStopFlagEndsTheScanAfterTheCardBeingLoaded) {
    // The flag is set while card 1 loads (its first message line).
    struct StoppingView : RecordingView {
        std::atomic<bool> *stop = nullptr;
        void showMessage(const std::string &line) override {
            RecordingView::showMessage(line);
            // The second number shown is that of card 1, so its first message line sets the flag
            // while its load is under way.
            if (numbers.size() == 2) {
                stop->store(true);
            }
        }
    } stopping;
    stopping.stop = &stop;
    app.setView(&stopping);
    EXPECT_EQ(app.runAutomated("-0 -1 -2", stop), kExitStopped);
    EXPECT_EQ(prepared(), (Lines{"0", "1"}));
    EXPECT_EQ(stopping.lines.back(), "Finished loading the card.");
    EXPECT_EQ(cards.calls.back(), "cleanup");
}

TEST_F(LoaderAppTest, InitializationFailure) {
    cards.setupResult = 0;
    EXPECT_FALSE(app.setUp());
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].caption, "Initialization Failure");
    EXPECT_EQ(ui.boxes()[0].text,
              "The KOVA driver could not be opened! It may not be installed properly, or it "
              "couldn't start.");
    EXPECT_EQ(ui.boxes()[0].icon, ui::Icon::Stop);
    // A failed setUp can be repeated on the same object. The box count stays at 1, as success
    // shows nothing.
    cards.setupResult = 1;
    EXPECT_TRUE(app.setUp());
    EXPECT_EQ(ui.boxes().size(), 1u);
}

// The low 16 bits of the word mark the cards in use and the high 16 bits the configured ones, with
// bit 0 for card 0. Use is tested first: 0x00000001 reports card 0 in use although it has no
// configuration bit. In 0x00020002 both bits belong to card 1.
TEST_F(LoaderAppTest, CardStatusLines) {
    const std::pair<uint32_t, std::string> cases[] = {
        {0x00010001, "* Card 0 is currently in use!"},
        {0x00000001, "* Card 0 is currently in use!"},
        {0x00010000, "Card 0 is available for loading."},
        {0x00020002, "* No configuration entry exists for card 0!"},
    };
    for (const auto &[word, line] : cases) {
        cards.cardsWord = word;
        view.lines.clear();
        app.ShowCardStatus();
        EXPECT_EQ(view.lines, Lines{line}) << std::hex << word;
    }
}

TEST_F(LoaderAppTest, CardSelectAndCancel) {
    // The high half is 0x0026, which has bits 1, 2 and 5 set.
    cards.cardsWord = 0x00260000;  // cards 1, 2 and 5 configured
    EXPECT_EQ(app.title(), "GALVORer T380 (Card 0)");
    // A cancelled dialog still carries a card, here 2. It must not be taken over, and no status
    // line may appear.
    ui.answerCardSelection(ui::CardSelection{false, 2, false, false});
    EXPECT_FALSE(app.selectCard());
    EXPECT_EQ(app.title(), "GALVORer T380 (Card 0)");
    EXPECT_EQ(app.currentCard(), 0);
    EXPECT_TRUE(view.lines.empty());

    ui.answerCardSelection(ui::CardSelection{true, 5, true, false});
    EXPECT_TRUE(app.selectCard());
    EXPECT_EQ(app.currentCard(), 5);
    EXPECT_EQ(app.title(), "GALVORer T380 (Card 5)");
    EXPECT_EQ(app.loadingTitle(), "LOADING Card 5...");
    // Accepting a card shows its status at once, in the same words as ShowCardStatus.
    EXPECT_EQ(view.lines, Lines{"Card 5 is available for loading."});
    // The dialog listed the configured cards, the current one preselected, "0" as start-up
    // card, in its reduced form.
    ASSERT_EQ(ui.cardSelections().size(), 2u);
    EXPECT_EQ(ui.cardSelections()[0].cards, (std::vector<uint8_t>{1, 2, 5}));
    EXPECT_TRUE(ui.cardSelections()[0].reduced);
    EXPECT_EQ(ui.cardSelections()[0].startupCard, 0u);
    EXPECT_EQ(ui.cardSelections()[0].currentCard, 0);
    // Accepting the reduced dialog changes the card of this run only; kova.ini gets no default
    // card from it.
    EXPECT_EQ(testsupport::readFile(root / "etc/kova/kova.ini").find("default_card_number"),
              std::string::npos);
    EXPECT_EQ(app.load(), 1);
    // A T380 load makes the three calls prepare, control and complete, so the third from the end
    // shows which card was loaded.
    EXPECT_EQ(cards.calls[cards.calls.size() - 3], "prepare 5");
}

TEST_F(LoaderAppTest, AboutBoxesOfTheEditions) {
    app.about();
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].caption, "About GALVORer v1.1nt (Core v1.1)");
    EXPECT_EQ(ui.boxes()[0].icon, ui::Icon::Information);
    // The first line has 37 characters with its line break.
    EXPECT_EQ(ui.boxes()[0].text.substr(0, 37), "GALVOR380 for NT - BSCV2 Code Loader\n");
    EXPECT_NE(ui.boxes()[0].text.find("2000"), std::string::npos);
    // What stands behind the last line break is the last line of the text.
    EXPECT_EQ(ui.boxes()[0].text.substr(ui.boxes()[0].text.rfind('\n') + 1), "August 2000 release");

    EXPECT_EQ(galvor310_95().aboutCaption, "About GALVORer v1.1(95) (Core v1.1)");
    EXPECT_NE(galvor310().aboutText().find("1996"), std::string::npos);
    EXPECT_EQ(galvor440().autoCaption, "GALVOR440 Automated Loading Service");
    // Compares addresses: the lookup returns the one shared object of the edition, and null for a
    // name it does not know.
    EXPECT_EQ(editionByName("galvor310-95"), &galvor310_95());
    EXPECT_TRUE(galvor310_95().directMode);
    EXPECT_EQ(editionByName("galvor"), nullptr);
}

// The dash may stand anywhere and needs no number behind it. Numbers without a dash leave the
// program interactive.
TEST(AutomatedMode, AnyDashChoosesIt) {
    EXPECT_TRUE(isAutomated("-3"));
    EXPECT_TRUE(isAutomated("abc-"));
    EXPECT_FALSE(isAutomated(""));
    EXPECT_FALSE(isAutomated("3 4"));
}

TEST(MessageListTest, KeepsTheLatestNinetyNineLines) {
    MessageList list;
    for (int i = 1; i <= 99; ++i) {
        EXPECT_FALSE(list.add("line " + std::to_string(i)));
    }
    EXPECT_EQ(list.count(), 99u);
    EXPECT_EQ(list.lines().front(), "line 1");
    EXPECT_TRUE(list.add("line 100"));
    EXPECT_EQ(list.count(), 99u);
    EXPECT_EQ(list.lines().front(), "line 2");
    EXPECT_EQ(list.lines().back(), "line 100");
    for (int i = 101; i <= 250; ++i) {
        list.add("line " + std::to_string(i));
    }
    EXPECT_EQ(list.count(), 99u);
    EXPECT_EQ(list.lines().front(), "line 152");
}

}  // namespace
}  // namespace kova::galvor::testing
