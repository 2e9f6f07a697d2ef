// Matching commands and keywords: abbreviations, ambiguity, letter case, the argument count
// read from the usage texts, and argument words read where they stand.

#include <gtest/gtest.h>

#include "tools/munto/CommandTable.h"
#include "tools/munto/tests/Fakes.h"

namespace kova::munto {
namespace {

using testing::ScriptedConsole;
using Kind = Match::Kind;

TEST(MuntoRequiredArguments, ReadFromEachUsageText) {
    // One count for each command, in table order. The loop runs to the table's size, so a command
    // added there needs its count here at the same position.
    const size_t expected[] = {0, 0, 2, 1, 1, 2, 0, 2, 1, 1, 0};
    for (size_t i = 0; i < kCommandTable.size(); ++i) {
        EXPECT_EQ(requiredArguments(kCommandTable[i]), expected[i]) << kCommandTable[i];
    }
    // Keywords need no words after them, which lets matchKeyword serve these tables as well
    // without refusing an entry for missing arguments.
    for (auto keyword : kShowKeywords) {
        EXPECT_EQ(requiredArguments(keyword), 0u);
    }
    for (auto keyword : kTypeKeywords) {
        EXPECT_EQ(requiredArguments(keyword), 0u);
    }
}

TEST(MuntoRequiredArguments, GroupsCountOnceAndABracketEndsTheCount) {
    // In the first case <a b c> and {d | e} are one argument each despite the blanks inside, and f
    // makes 3. Counting stops for good at the first square bracket, so <c> after [b] adds nothing.
    // A group that is never closed still counts as one.
    struct Case {
        const char *usage;
        size_t count;
    } cases[] = {
        {"x <a b c> {d | e} f", 3}, {"x  plain   words", 2}, {"x [<a>] <b>", 0},
        {"x <a> [b] <c>", 1},       {"x <unclosed", 1},      {"x", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(requiredArguments(c.usage), c.count) << c.usage;
    }
}

// A line as typed and what it must match. The command and the words are compared only for rows of
// kind entry.
struct CommandCase {
    const char *text;
    Kind kind;
    Command command;  // when kind is entry or usage
    std::vector<std::string> words;
};

TEST(MuntoMatchKeyword, CommandWords) {
    // A word matches when it is a beginning of a table entry in either letter case, so "helpme",
    // being longer than "help", is invalid. A line that starts with a blank has no first word and
    // gives none, the same as an empty line.
    const CommandCase cases[] = {
        {"help", Kind::entry, Command::help, {}},
        {"h", Kind::entry, Command::help, {}},
        {"HeLp", Kind::entry, Command::help, {}},
        {"?", Kind::entry, Command::question, {}},
        {"? show", Kind::entry, Command::question, {"show"}},
        {"sh c", Kind::entry, Command::show, {"c"}},
        {"s w", Kind::entry, Command::show, {"w"}},
        {"rd 1 2", Kind::entry, Command::rdump, {"1", "2"}},
        {"RD 1 2", Kind::entry, Command::rdump, {"1", "2"}},
        {"e   10    11  ", Kind::entry, Command::enter, {"10", "11"}},
        {"d", Kind::entry, Command::dump, {}},
        {"o 1 2", Kind::entry, Command::output, {"1", "2"}},
        {"i 2", Kind::entry, Command::input, {"2"}},
        {"w 5", Kind::entry, Command::window, {"5"}},
        {"t 310", Kind::entry, Command::type, {"310"}},
        {"q", Kind::entry, Command::quit, {}},
        {"quit now", Kind::entry, Command::quit, {"now"}},
        {"helpme", Kind::invalid, Command::help, {}},
        {"quitx", Kind::invalid, Command::help, {}},
        {"x", Kind::invalid, Command::help, {}},
        {"??", Kind::invalid, Command::help, {}},
        {"<start-address>", Kind::invalid, Command::help, {}},
        {"", Kind::none, Command::help, {}},
        {" help", Kind::none, Command::help, {}},
    };
    for (const auto &c : cases) {
        ScriptedConsole console;
        Match match = matchKeyword(c.text, kCommandTable, console);
        EXPECT_EQ(match.kind, c.kind) << c.text;
        // None of these rows may print, not even the invalid ones: reporting an unknown command is
        // left to the caller.
        EXPECT_EQ(console.output, "") << c.text;
        if (c.kind == Kind::entry) {
            // Table positions count from 0 and Command values from 1, hence the added 1. The enum
            // and the table must keep the same order.
            EXPECT_EQ(static_cast<Command>(match.index + 1), c.command) << c.text;
            std::vector<std::string> words;
            for (const auto &word : match.words) {
                words.emplace_back(word.word());
            }
            EXPECT_EQ(words, c.words) << c.text;
        }
    }
}

TEST(MuntoMatchKeyword, TooFewArgumentsPrintTheUsageAndGiveNoCommand) {
    // Each line is at least one argument short. An abbreviation such as "in" still prints the full
    // usage text from the table, and the blanks after "rdump   0" do not count as a second word.
    const std::pair<const char *, const char *> cases[] = {
        {"enter 10", "usage: enter <start-address> <data-byte> [up to 28 more data bytes...]\n"},
        {"show", "usage: show {standard_window | window | card}\n"},
        {"in", "usage: input <port-offset>\n"},
        {"output 2", "usage: output <port-offset> <value>\n"},
        {"rdump   0   ", "usage: rdump <start-address> <end-address>\n"},
        {"win", "usage: window <new-window-number>\n"},
        {"type", "usage: type {310 | 320}\n"},
    };
    for (const auto &[text, usage] : cases) {
        ScriptedConsole console;
        Match match = matchKeyword(text, kCommandTable, console);
        EXPECT_EQ(match.kind, Kind::usage) << text;
        EXPECT_EQ(console.output, usage) << text;
    }
}

TEST(MuntoMatchKeyword, Keywords) {
    // "3" begins both 310 and 320 and is therefore invalid, while "31" fits only 310. "W" finds
    // window and not standard_window, since only the beginning of an entry counts. Further words,
    // as in "standard_window extra", do not spoil a match.
    struct Case {
        const char *text;
        std::span<const std::string_view> table;
        Kind kind;
        size_t index;
    } cases[] = {
        {"31", kTypeKeywords, Kind::entry, 0},
        {"320", kTypeKeywords, Kind::entry, 1},
        {"3", kTypeKeywords, Kind::invalid, 0},
        {"3100", kTypeKeywords, Kind::invalid, 0},
        {"c", kShowKeywords, Kind::entry, 2},
        {"W", kShowKeywords, Kind::entry, 1},
        {"st", kShowKeywords, Kind::entry, 0},
        {"standard_window extra", kShowKeywords, Kind::entry, 0},
        {"cards", kShowKeywords, Kind::invalid, 0},
    };
    for (const auto &c : cases) {
        ScriptedConsole console;
        Match match = matchKeyword(c.text, c.table, console);
        EXPECT_EQ(match.kind, c.kind) << c.text;
        if (c.kind == Kind::entry) {
            EXPECT_EQ(match.index, c.index) << c.text;
        }
    }
}

TEST(MuntoMatchKeyword, WordsAreReadWhereTheyStandInTheLine) {
    ScriptedConsole console;
    Match match = matchKeyword("dump 0 1F  my dump file.txt ", kCommandTable, console);
    ASSERT_EQ(match.kind, Kind::entry);
    ASSERT_EQ(match.words.size(), 5u);
    EXPECT_EQ(match.words[1].word(), "1F");
    EXPECT_EQ(match.words[2].word(), "my");
    // word() stops at the next blank, but rest runs from the word to the end of the line with
    // inner and trailing blanks kept. That makes it possible to take a file name with blanks in
    // one piece.
    EXPECT_EQ(match.words[2].rest, "my dump file.txt ");
}

TEST(MuntoMatchKeyword, AtMostThirtyArgumentWordsAreTaken) {
    // The line carries 41 argument words: a "0" and then 0 to 39. The first thirty are that "0"
    // and the numbers 0 to 28, so the last one kept is "28"; the other eleven are dropped without
    // an error.
    std::string line = "enter 0";
    for (int i = 0; i < 40; ++i) {
        line += " " + std::to_string(i);
    }
    ScriptedConsole console;
    Match match = matchKeyword(line, kCommandTable, console);
    ASSERT_EQ(match.kind, Kind::entry);
    ASSERT_EQ(match.words.size(), kMaxWords);
    EXPECT_EQ(match.words.back().word(), "28");
}

}  // namespace
}  // namespace kova::munto
