// The program as a whole over fakes: banner, arguments, set-up and registration failures and
// their exit codes, the command loop, the end of input and over-long lines.

#include <gtest/gtest.h>

#include "kova/Version.h"
#include "tools/munto/Munto.h"
#include "tools/munto/tests/Fakes.h"

namespace kova::munto {
namespace {

using testing::MemoryCard;
using testing::ScriptedConsole;

const std::string kBanner = "MUNTO - BSCV2 for NT Console Debugger v1.00 (T310*)\n\n";
const std::string kUsage = "Usage: MUNTO [<card_number>]\nDefaults: <card_number> = 0\n";
// Printed once a card is registered, after the warning for a card in use if there is one; a start
// that fails does not get this far.
const std::string kAdvice =
    "It is advisable that Ctrl-C not be used to exit. Use 'Quit' instead.\n\n"
    "Adapter type currently set to T310.\n";

// Runs the whole program over one fake card and one scripted console. Each test gets a fresh pair,
// but runs within one test share them, so the loops below reset what they compare.
class MuntoStartUp : public ::testing::Test {
  protected:
    int run(std::vector<std::string> args) { return runMunto(args, card, console); }

    MemoryCard card;
    ScriptedConsole console;
};

TEST_F(MuntoStartUp, AFullSessionFromStartToQuit) {
    // The line after "quit" must stay unread; the size check at the end shows that one line is
    // left.
    console.lines = {"sh c", "quit", "sh c"};
    EXPECT_EQ(run({"3"}), kExitOk);
    EXPECT_EQ(console.output, kBanner + "Card 3 registered for use.\n" + kAdvice +
                                  "munto> Current card is 3\nmunto> ");
    EXPECT_EQ(card.calls,
              (std::vector<std::string>{"setup", "register 3", "deregister 3", "cleanup"}));
    EXPECT_EQ(console.lines.size(), 1u);
}

TEST_F(MuntoStartUp, TheUsageTextEndsAtOnce) {
    // A question mark anywhere in a single argument asks for the usage text. That is decided
    // before set-up, so there is nothing to deregister or clean up.
    for (const char *argument : {"?", "-?", "/?", "x?", "?x", "??"}) {
        console.output.clear();
        EXPECT_EQ(run({argument}), kExitOk) << argument;
        EXPECT_EQ(console.output, kBanner + kUsage) << argument;
    }
    EXPECT_TRUE(card.calls.empty());
}

TEST_F(MuntoStartUp, TheCardArgument) {
    struct Case {
        std::vector<std::string> args;
        std::string card;
    } cases[] = {
        {{}, "0"},         {{"5"}, "5"},      {{"261"}, "5"},    {{" 12"}, "12"},
        {{"3", "4"}, "0"}, {{"?", "4"}, "0"}, {{"7", "?"}, "0"},
    };
    for (const auto &c : cases) {
        card.calls.clear();
        console = ScriptedConsole();
        EXPECT_EQ(run(c.args), kExitOk);
        // Fatal on failure, because the next line reads calls[1]; calls[0] is the set-up.
        ASSERT_GE(card.calls.size(), 2u);
        EXPECT_EQ(card.calls[1], "register " + c.card);
        EXPECT_NE(console.output.find("Card " + c.card + " registered for use.\n"),
                  std::string::npos);
    }
}

TEST_F(MuntoStartUp, NoDriver) {
    card.setupResult = 0;
    EXPECT_EQ(run({}), kExitNoDriver);
    EXPECT_EQ(console.output,
              kBanner + "Could not access KOVA driver. Service may not be started.\n");
    // A failed set-up is not followed by cleanup.
    EXPECT_EQ(card.calls, std::vector<std::string>{"setup"});
}

TEST_F(MuntoStartUp, CardNotRegistrable) {
    card.registerResult = 0;
    EXPECT_EQ(run({"9"}), kExitNotRegistered);
    EXPECT_EQ(console.output, kBanner + "Could not register card 9 for use!\n");
    // Set-up worked here, so cleanup is due, but there is no registration to give back.
    EXPECT_EQ(card.calls, (std::vector<std::string>{"setup", "register 9", "cleanup"}));
}

TEST_F(MuntoStartUp, SetupAlreadyDoneStillRuns) {
    // A result of 2 passes just as 1 does; it is 0 that stops the program.
    card.setupResult = 2;
    EXPECT_EQ(run({}), kExitOk);
    EXPECT_EQ(card.calls[1], "register 0");
}

TEST_F(MuntoStartUp, ACardInUseIsWarnedAbout) {
    // A result of 1 still registers the card, but with the warning; the fake's usual 2 gives none,
    // and 0 is a refusal.
    card.registerResult = 1;
    EXPECT_EQ(run({}), kExitOk);
    EXPECT_EQ(console.output, kBanner + "Card 0 registered for use.\n" +
                                  "WARNING: An application is already using this card!\n"
                                  "It is highly recommended that it be closed first.\n" +
                                  kAdvice + "munto> \n");
}

TEST_F(MuntoStartUp, TheEndOfInputEndsAsQuitWouldWithoutTheQuestion) {
    console.lines = {"window 5"};
    EXPECT_EQ(run({"2"}), kExitOk);
    // At the end of input a newline closes the open prompt; after a typed "quit" none is added.
    EXPECT_EQ(console.output, kBanner + "Card 2 registered for use.\n" + kAdvice +
                                  "munto> Set port offset 0002 = 05\nmunto> \n");
    // Looked up from the back, so whatever the window command logged in between does not matter.
    // The card has to be given back before the library is cleaned up.
    EXPECT_EQ(card.calls.back(), "cleanup");
    EXPECT_EQ(card.calls[card.calls.size() - 2], "deregister 2");
}

TEST_F(MuntoStartUp, LinesLongerThanTheBufferAreRefusedWhole) {
    // 4 + 507 = 511 characters just fit, and one more is refused. The refused line is not run in
    // shortened form, and the loop goes on to the next prompt.
    std::string longest = "sh c" + std::string(507, ' ');
    ASSERT_EQ(longest.size(), 511u);
    std::string tooLong = "sh c" + std::string(508, ' ');
    console.lines = {longest, tooLong, "s w"};
    EXPECT_EQ(run({}), kExitOk);
    EXPECT_EQ(console.output, kBanner + "Card 0 registered for use.\n" + kAdvice +
                                  "munto> Current card is 0\n"
                                  "munto> Line too long: at most 511 characters. Ignored.\n"
                                  "munto> Last set window is 7\nmunto> \n");
}

TEST_F(MuntoStartUp, HelpAndVersionAnywhereComeFirst) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"3", "--help"}}) {
        console = ScriptedConsole();
        EXPECT_EQ(run(args), kExitOk);
        // rfind from position 0 only asks whether the output begins with this text, since --help
        // prints more after it.
        EXPECT_EQ(console.output.rfind(kBanner + kUsage, 0), 0u);
        EXPECT_NE(console.output.find("munto --help | --version"), std::string::npos);
    }
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--version"}, std::vector<std::string>{"--version", "?"}}) {
        console = ScriptedConsole();
        EXPECT_EQ(run(args), kExitOk);
        // The version stands alone, without the banner that opens the other runs.
        EXPECT_EQ(console.output, std::string("munto ") + kova::kVersion + "\n");
    }
    EXPECT_TRUE(card.calls.empty());
}

TEST_F(MuntoStartUp, OnlyWholeOptionWordsAreOptions) {
    // Options are not abbreviated the way commands at the prompt are.
    EXPECT_EQ(run({"--he"}), kExitOk);
    // Not an option: a card number without digits, card 0.
    EXPECT_EQ(card.calls[1], "register 0");
}

}  // namespace
}  // namespace kova::munto
