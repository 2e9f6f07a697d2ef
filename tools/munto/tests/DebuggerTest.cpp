// The debugger's commands over card memory held in the test and a scripted console.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/TempRoot.h"
#include "tools/munto/Debugger.h"
#include "tools/munto/tests/Fakes.h"

namespace kova::munto {
namespace {

using testing::MemoryCard;
using testing::ScriptedConsole;

const std::string kInvalid = "Invalid command.  Type 'help' for a list of commands.\n";
const std::string kPortRange = "Port range must be between 0-3.\n";
const std::string kPrompt = "Press any key to continue or 'q' to stop...";

// Runs commands against a debugger for card 3, with a fake card and a scripted console. The
// commands of one test share that debugger, so the window, adapter type and dump range left by one
// command carry over to the next.
class MuntoDebugger : public ::testing::Test {
  protected:
    // The output of one command line.
    std::string run(std::string_view line) {
        // Clearing first makes the returned text belong to this command alone.
        console.output.clear();
        lastResult = debugger.execute(line);
        return console.take();
    }
    // The offsets of the dump lines in an output, in order.
    static std::vector<std::string> lineOffsets(const std::string &output) {
        std::vector<std::string> offsets;
        size_t at = 0;
        // The search goes from newline to newline, so a dump line at the very start of the output
        // would be missed. That does not happen with real dumps, because they open with a line
        // break before their first offset.
        while ((at = output.find('\n', at)) != std::string::npos) {
            ++at;
            // A dump line is told from other text by the two blanks after its four offset digits.
            // The size check comes first because compare throws when its position lies past the
            // end of the string.
            if (output.size() >= at + 6 && output.compare(at + 4, 2, "  ") == 0) {
                offsets.push_back(output.substr(at, 4));
            }
        }
        return offsets;
    }

    MemoryCard card;
    ScriptedConsole console;
    // Declared after card and console because members are constructed in order and the debugger is
    // given both.
    Debugger debugger{card, console, 3};
    // What execute returned last: true to go on, false to end the session.
    bool lastResult = true;
};

// A keyword may be shortened but not lengthened: "c" means card, while "cards" matches nothing and
// gets the usage text. None of these commands may touch the card.
TEST_F(MuntoDebugger, ShowWithAbbreviatedKeywords) {
    EXPECT_EQ(run("sh c"), "Current card is 3\n");
    EXPECT_EQ(run("s w"), "Last set window is 7\n");
    EXPECT_EQ(run("show st"),
              "Standard window is 7\nUse 'window <window_number>' to switch the window.\n");
    EXPECT_EQ(run("show cards"), "usage: show {standard_window | window | card}\n");
    EXPECT_EQ(run("show"), "usage: show {standard_window | window | card}\n");
    EXPECT_TRUE(card.calls.empty());
}

// "3" begins both 310 and 320, so it is refused and the type stays as it was. "31" and "32" each
// fit one keyword. The upper-case TYPE shows that case does not matter in command words.
TEST_F(MuntoDebugger, TypeKeywordsAndTheAmbiguousThree) {
    EXPECT_EQ(run("t 3"), "usage: type {310 | 320}\n");
    EXPECT_EQ(debugger.adapterType(), AdapterType::t310);
    EXPECT_EQ(run("t 32"), "Adapter type set to T320.\n");
    EXPECT_EQ(debugger.adapterType(), AdapterType::t320);
    EXPECT_EQ(run("TYPE 31"), "Adapter type set to T310.\n");
    EXPECT_EQ(debugger.adapterType(), AdapterType::t310);
}

// "helpme" starts with a command's name but is not an abbreviation of one, so it is invalid. A
// line that begins with blanks does nothing at all: "   quit" prints no error and leaves the
// debugger running.
TEST_F(MuntoDebugger, InvalidAndEmptyLines) {
    EXPECT_EQ(run("helpme"), kInvalid);
    EXPECT_EQ(run("xyzzy 1 2"), kInvalid);
    EXPECT_EQ(run(""), "");
    EXPECT_EQ(run("   quit"), "");
    EXPECT_TRUE(lastResult);
}

// The expected list is built from kCommandTable, so a new command needs no change here, while the
// closing text is spelled out and must be kept in step. Trailing blanks, as in "h   ", do not
// count as a command to look up.
TEST_F(MuntoDebugger, HelpListsEveryUsage) {
    std::string expected;
    for (auto usage : kCommandTable) {
        expected += std::string(usage) + "\n";
    }
    expected +=
        "\nAll commands and keywords may be abbreviated (e.g. 'show card' -> 'sh c').\n"
        "Type '{help | h | ?} <command>' to display the usage of <command>.\n"
        "For command line options, use switch '?' at the shell prompt.\n";
    EXPECT_EQ(run("help"), expected);
    EXPECT_EQ(run("?"), expected);
    EXPECT_EQ(run("h   "), expected);
}

// The word after help is resolved like a typed command, so "rd" finds rdump and "d" finds dump.
// Further words are ignored when the first one is known, but the error message repeats all of
// them, as in 'no such'.
TEST_F(MuntoDebugger, HelpForOneCommandPrintsItsUsageOnce) {
    const std::pair<const char *, const char *> cases[] = {
        {"help show", "usage: show {standard_window | window | card}\n"},
        {"help show card", "usage: show {standard_window | window | card}\n"},
        {"h rd", "usage: rdump <start-address> <end-address>\n"},
        {"? d", "usage: dump [<start-address> [<end-address> [<append-filename>]]]\n"},
        {"help ?", "usage: ?\n"},
        {"help Q", "usage: quit\n"},
        {"help helpme", "'helpme' is an invalid command.  Type 'help' for a list of commands.\n"},
        {"help no such", "'no such' is an invalid command.  Type 'help' for a list of commands.\n"},
    };
    for (const auto &[line, expected] : cases) {
        EXPECT_EQ(run(line), expected) << line;
    }
}

// A dump without an end covers 0x80 bytes, which is eight lines of sixteen. The first shows 0x00
// to 0x7F, the second goes on with 0x80 to 0xFF, and the remembered range then stands at 0x100 to
// 0x17F.
TEST_F(MuntoDebugger, DumpWithoutArgumentsWalksThroughTheWindow) {
    std::string first = run("dump");
    auto offsets = lineOffsets(first);
    ASSERT_EQ(offsets.size(), 8u);
    EXPECT_EQ(offsets.front(), "0000");
    EXPECT_EQ(offsets.back(), "0070");
    EXPECT_EQ(card.bytesRead.front(), 0u);
    EXPECT_EQ(card.bytesRead.back(), 0x7Fu);

    // Emptied so that the first and last read below belong to the second dump alone.
    card.bytesRead.clear();
    offsets = lineOffsets(run("d"));
    ASSERT_EQ(offsets.size(), 8u);
    EXPECT_EQ(offsets.front(), "0080");
    EXPECT_EQ(offsets.back(), "00F0");
    EXPECT_EQ(card.bytesRead.front(), 0x80u);
    EXPECT_EQ(card.bytesRead.back(), 0xFFu);
    EXPECT_EQ(debugger.dumpStart(), 0x100);
    EXPECT_EQ(debugger.dumpEnd(), 0x17F);
}

// From 0x1FC0 a full dump would end at 0x203F, so it is cut at 0x1FFF and shows four lines instead
// of eight. The next start would be 0x2000, outside the window, so the following dump begins at 0
// again.
TEST_F(MuntoDebugger, DumpAtTheWindowsEndStartsOverAtZero) {
    auto offsets = lineOffsets(run("dump 1FC0"));
    EXPECT_EQ(offsets, (std::vector<std::string>{"1FC0", "1FD0", "1FE0", "1FF0"}));
    EXPECT_EQ(card.bytesRead.back(), 0x1FFFu);
    offsets = lineOffsets(run("dump"));
    ASSERT_EQ(offsets.size(), 8u);
    EXPECT_EQ(offsets.front(), "0000");
    EXPECT_EQ(offsets.back(), "0070");
}

// After a dump the next start is the last offset plus one, and the next end is that start plus
// 0x7F, held to 0x1FFF. For "dump 5 12" this gives 0x13 and 0x92; for "dump 1FA0 1FB0" the end
// would be 0x2030 and is cut. A dump that reaches 0x1FFF sends the range back to 0 to 0x7F.
TEST_F(MuntoDebugger, DumpRangesAreHeldToTheWindow) {
    struct Case {
        const char *line;
        uint32_t firstRead, lastRead;
        uint16_t nextStart, nextEnd;
    } cases[] = {
        {"dump 5 12", 5, 0x12, 0x13, 0x92},
        {"dump 0 3FFF", 0, 0x1FFF, 0, 0x7F},
        {"dump 1F00 1F10", 0x1F00, 0x1F10, 0x1F11, 0x1F90},
        {"dump 1FA0 1FB0", 0x1FA0, 0x1FB0, 0x1FB1, 0x1FFF},
        {"dump 0x10 0x1f", 0x10, 0x1F, 0x20, 0x9F},
    };
    for (const auto &c : cases) {
        card.bytesRead.clear();
        run(c.line);
        ASSERT_FALSE(card.bytesRead.empty()) << c.line;
        EXPECT_EQ(card.bytesRead.front(), c.firstRead) << c.line;
        EXPECT_EQ(card.bytesRead.back(), c.lastRead) << c.line;
        EXPECT_EQ(debugger.dumpStart(), c.nextStart) << c.line;
        EXPECT_EQ(debugger.dumpEnd(), c.nextEnd) << c.line;
    }
}

// 0x2000 is the first offset past the 8192-byte window. Such a start is not an error: no message
// appears and the range returns to its initial value.
TEST_F(MuntoDebugger, ADumpStartBeyondTheWindowShowsNothingAndStartsOver) {
    EXPECT_EQ(run("dump 2000"), "");
    EXPECT_TRUE(card.bytesRead.empty());
    EXPECT_EQ(debugger.dumpStart(), 0);
    EXPECT_EQ(debugger.dumpEnd(), 0x7F);
}

// One bad word refuses the whole command, even when good words come before it: "enter 10 11 2z 33"
// must not write the 11, and "dump 0 1G" must not move the remembered range. "output 0x2 5" fails
// because port offsets are decimal, and "enter -1 11" because hexadecimal numbers take no sign.
TEST_F(MuntoDebugger, NumbersThatAreNotNumbersGetTheUsage) {
    const std::pair<const char *, const char *> cases[] = {
        {"dump x", "usage: dump [<start-address> [<end-address> [<append-filename>]]]\n"},
        {"dump 0 1G", "usage: dump [<start-address> [<end-address> [<append-filename>]]]\n"},
        {"rdump 0 end", "usage: rdump <start-address> <end-address>\n"},
        {"enter 10 11 2z 33",
         "usage: enter <start-address> <data-byte> [up to 28 more data bytes...]\n"},
        {"enter -1 11", "usage: enter <start-address> <data-byte> [up to 28 more data bytes...]\n"},
        {"input two", "usage: input <port-offset>\n"},
        {"output 0x2 5", "usage: output <port-offset> <value>\n"},
        {"output 2 five", "usage: output <port-offset> <value>\n"},
        {"window seven", "usage: window <new-window-number>\n"},
    };
    for (const auto &[line, expected] : cases) {
        EXPECT_EQ(run(line), expected) << line;
    }
    EXPECT_TRUE(card.calls.empty());
    EXPECT_TRUE(card.bytesRead.empty());
    EXPECT_EQ(debugger.dumpStart(), 0);
    EXPECT_EQ(debugger.dumpEnd(), 0x7F);
}

// A data value larger than a byte is cut to its low eight bits, so 1FF is written as FF.
TEST_F(MuntoDebugger, EnterWritesTheBytesAndDumpsThem) {
    std::string output = run("enter 100 48 69 1FF");
    EXPECT_EQ(card.writes(), (std::vector<std::string>{"writeByte 0100 48", "writeByte 0101 69",
                                                       "writeByte 0102 FF"}));
    // The padding stands for the thirteen unused byte columns of three characters each, plus two
    // for the separator. 48 and 69 show as "Hi" in the text part, and FF as a dot.
    EXPECT_EQ(output, "   \n0100  48 69 FF " + std::string(13 * 3 + 2, ' ') + "   Hi.\n");
    // The remembered dump range is not touched.
    EXPECT_EQ(debugger.dumpStart(), 0);
}

// Two of the three bytes fit at 0x1FFE and 0x1FFF, and the third is dropped without a message. The
// dump that follows must cover the same two offsets, since a longer one would read past the
// window.
TEST_F(MuntoDebugger, EnterAtTheWindowsEndWritesOnlyWhatFits) {
    std::string output = run("enter 1FFE 11 22 33");
    EXPECT_EQ(card.writes(), (std::vector<std::string>{"writeByte 1FFE 11", "writeByte 1FFF 22"}));
    EXPECT_EQ(output, "\n1FF0  " + std::string(14 * 3 + 2, ' ') + "11 22    " +
                          std::string(14, ' ') + ".\"\n");
    EXPECT_EQ(card.bytesRead, (std::vector<uint32_t>{0x1FFE, 0x1FFF}));
}

// The start FFFFFFFF guards against 32-bit wrap-around: adding 1 for the second byte would give
// offset 0, and the write would land at the beginning of the window.
TEST_F(MuntoDebugger, EnterBeyondTheWindowWritesNothing) {
    for (const char *line : {"enter 2000 11", "enter FFFFFFFF 1 2 3"}) {
        EXPECT_EQ(run(line), "") << line;
    }
    EXPECT_TRUE(card.calls.empty());
    EXPECT_TRUE(card.bytesRead.empty());
}

// 35 values are offered and the last six are ignored. They are the texts "10" to "44", read as
// hexadecimal, so the 29th is "38" and is stored as 0x38 at offset 0x1C.
TEST_F(MuntoDebugger, EnterTakesAtMostTwentyNineBytes) {
    std::string line = "enter 0";
    for (int i = 0; i < 35; ++i) {
        line += " " + std::to_string(i + 10);
    }
    run(line);
    ASSERT_EQ(card.writes().size(), 29u);
    EXPECT_EQ(card.writes().back(), "writeByte 001C 38");
}

// Offsets outside 0 to 3 get the range message, not the usage text, because they are still valid
// numbers. That includes 99999999999, which parseDecimal holds at 2^32. A value of 12B is cut to
// 2B.
TEST_F(MuntoDebugger, PortInputAndOutput) {
    card.ports = {0xA0, 0x01, 0xF8, 0xFF};
    EXPECT_EQ(run("input 2"), "Port offset 0002 = F8\n");
    EXPECT_EQ(run("in +0"), "Port offset 0000 = A0\n");
    EXPECT_EQ(run("output 1 12B"), "Set port offset 0001 = 2B\n");
    EXPECT_EQ(card.ports[1], 0x2B);
    for (const char *line : {"input 4", "input -1", "output 4 0", "o -2 1", "i 99999999999"}) {
        EXPECT_EQ(run(line), kPortRange) << line;
    }
    // The refused offsets must not appear here: the range is checked before the card is reached.
    EXPECT_EQ(card.calls, (std::vector<std::string>{"readPort 2", "readPort 0", "writePort 1 2B"}));
}

// With T310, a raw write to port 2 also updates the remembered window, so `show window` agrees
// with the card. With T320 the same command still writes the port but leaves the window at 3.
TEST_F(MuntoDebugger, PortTwoWriteIsTheWindowWithT310Only) {
    EXPECT_EQ(run("output 2 3"), "Set port offset 0002 = 03\n");
    EXPECT_EQ(debugger.currentWindow(), 3);
    EXPECT_EQ(run("s w"), "Last set window is 3\n");

    run("type 320");
    EXPECT_EQ(run("output 2 5"), "Set port offset 0002 = 05\n");
    EXPECT_EQ(debugger.currentWindow(), 3);
    EXPECT_EQ(card.writes(), (std::vector<std::string>{"writePort 2 03", "writePort 2 05"}));
}

// With T320 the window is taken from the upper four bits of the value written to port 0: 0x53
// gives 5 and 0xF2 gives 15. Under T310 the same write leaves the window at 7.
TEST_F(MuntoDebugger, PortZeroWriteIsTheWindowWithT320Only) {
    EXPECT_EQ(run("output 0 53"), "Set port offset 0000 = 53\n");
    EXPECT_EQ(debugger.currentWindow(), 7);
    run("type 320");
    EXPECT_EQ(run("output 0 53"), "Set port offset 0000 = 53\n");
    EXPECT_EQ(debugger.currentWindow(), 5);
    EXPECT_EQ(run("output 0 F2"), "Set port offset 0000 = F2\n");
    EXPECT_EQ(debugger.currentWindow(), 15);
}

// The number is written as it stands, with no read of the port beforehand, unlike on T320.
TEST_F(MuntoDebugger, WindowOnT310WritesThePageRegister) {
    EXPECT_EQ(run("window 5"), "Set port offset 0002 = 05\n");
    EXPECT_EQ(card.calls, (std::vector<std::string>{"writePort 2 05"}));
    EXPECT_EQ(debugger.currentWindow(), 5);
}

// The byte written has the window in its upper four bits, bit 1 set, and bit 0 copied from what
// port 0 held. From 0x01, window 5 gives 0x50 + 2 + 1 = 0x53; from 0xFE, window 0 gives 0x02. The
// port must therefore be read before it is written, and the expected calls fix that order.
TEST_F(MuntoDebugger, WindowOnT320KeepsTheRunBitOfPortZero) {
    struct Case {
        uint8_t portZero;
        const char *line;
        const char *expected;
        uint8_t written;
    } cases[] = {
        {0x01, "window 5", "Set port offset 0000 = 53\n", 0x53},
        {0x00, "window 5", "Set port offset 0000 = 52\n", 0x52},
        {0xF3, "window 7", "Set port offset 0000 = 73\n", 0x73},
        {0xFE, "w 0", "Set port offset 0000 = 02\n", 0x02},
        {0x01, "w 1F", "Set port offset 0000 = F3\n", 0xF3},
    };
    run("type 320");
    for (const auto &c : cases) {
        card.calls.clear();
        card.ports[0] = c.portZero;
        EXPECT_EQ(run(c.line), c.expected) << c.line;
        EXPECT_EQ(card.calls, (std::vector<std::string>{
                                  "readPort 0", "writePort 0 " + MemoryCard::hex(c.written, 2)}))
            << c.line;
    }
    // The remembered number stays whole at 0x1F, although just its low four bits, F, reached the
    // port.
    EXPECT_EQ(debugger.currentWindow(), 0x1F);
}

// The debugger starts in window 7, the standard one, so there is nothing to ask and the card is
// left alone.
TEST_F(MuntoDebugger, QuitInTheStandardWindowEndsAtOnce) {
    EXPECT_EQ(run("quit"), "");
    EXPECT_FALSE(lastResult);
    EXPECT_TRUE(card.calls.empty());
}

const std::string kQuestion =
    "Warning: You are outside the standard window (7).\nDo you want to switch to standard "
    "window now? (y/n) ";

// Any answer ends the session; y or Y first switches back to window 7, and other keys leave the
// window where it is. The first write in each case comes from selectWindow(5) in the loop, not
// from quit. A carriage return is not echoed.
TEST_F(MuntoDebugger, QuitOutsideTheStandardWindowAsksFirst) {
    struct Case {
        char answer;
        std::string expected;
        std::vector<std::string> writes;
    } cases[] = {
        {'y', kQuestion + "y\nSet port offset 0002 = 07\n", {"writePort 2 05", "writePort 2 07"}},
        {'Y', kQuestion + "Y\nSet port offset 0002 = 07\n", {"writePort 2 05", "writePort 2 07"}},
        {'n', kQuestion + "n\n", {"writePort 2 05"}},
        {'\r', kQuestion + "\n", {"writePort 2 05"}},
    };
    for (const auto &c : cases) {
        card.calls.clear();
        // With a terminal the answer is a single key, taken from answers instead of lines.
        console.terminal = true;
        console.answers = {c.answer};
        debugger.selectWindow(5);
        EXPECT_EQ(run("q"), c.expected);
        EXPECT_FALSE(lastResult);
        EXPECT_EQ(card.writes(), c.writes);
        // The key mode must be entered one level deep and be left again once the question is
        // answered.
        EXPECT_EQ(console.deepest, 1);
        EXPECT_EQ(console.keyDepth, 0);
    }
}

// From a pipe the answer uses up one whole line, of which the first character counts: "yes please"
// means y, and "sh c" stays queued. An empty line or the end of input counts as no, so the window
// remains 5 and the session still ends.
TEST_F(MuntoDebugger, QuitWithoutATerminalTakesTheAnswerFromTheNextLine) {
    debugger.selectWindow(5);
    console.lines = {"yes please", "sh c"};
    EXPECT_EQ(run("quit"), kQuestion + "y\nSet port offset 0002 = 07\n");
    EXPECT_EQ(console.lines, std::deque<std::string>{"sh c"});

    debugger.selectWindow(5);
    console.lines = {""};
    EXPECT_EQ(run("quit"), kQuestion + "\n");
    EXPECT_EQ(debugger.currentWindow(), 5);

    console.lines = {};
    EXPECT_EQ(run("quit"), kQuestion + "\n");
    EXPECT_FALSE(lastResult);
}

// No key can stop the repetition without a terminal, so a single pass is made. Unlike dump, rdump
// remembers the range it showed and not the one after it.
TEST_F(MuntoDebugger, RdumpWithoutATerminalShowsTheRangeOnce) {
    auto offsets = lineOffsets(run("rdump 10 2F"));
    EXPECT_EQ(offsets, (std::vector<std::string>{"0010", "0020"}));
    EXPECT_EQ(debugger.dumpStart(), 0x10);
    EXPECT_EQ(debugger.dumpEnd(), 0x2F);
    // The next dump shows the remembered range.
    offsets = lineOffsets(run("dump"));
    EXPECT_EQ(offsets, (std::vector<std::string>{"0010", "0020"}));
}

TEST_F(MuntoDebugger, RdumpRepeatsUntilQ) {
    console.terminal = true;
    // Each dump looks for a key at its two line starts and once after its end: the first key
    // comes at the second dump's second line and is answered to go on, the second at the
    // third dump's second line and is answered with q.
    console.presses = {{5, 'x'}, {8, 'x'}};
    console.answers = {' ', 'q'};
    std::string output = run("rdump 0 1F");
    auto offsets = lineOffsets(output);
    // Two lines each from the first two dumps and one from the third, which stops at its second
    // line start. Offset 0000 therefore appears three times.
    EXPECT_EQ(offsets.size(), 5u);
    EXPECT_EQ(std::count(offsets.begin(), offsets.end(), "0000"), 3);
    EXPECT_TRUE(console.answers.empty());
    // The output must end with the prompt and a newline, so nothing is dumped after q.
    EXPECT_EQ(output.substr(output.size() - kPrompt.size() - 1), kPrompt + "\n");
    EXPECT_EQ(console.keyDepth, 0);
    EXPECT_EQ(debugger.dumpEnd(), 0x1F);
}

// None of these ranges contains a line start to look for a key at: two lie inside one line and "20
// 10" is empty. The look after each dump is then the sole way out, and the third look follows the
// third dump.
TEST_F(MuntoDebugger, RdumpCanBeStoppedWhateverItsRange) {
    for (const char *line : {"rdump 5 7", "rdump 20 10", "rdump 1FFF 1FFF"}) {
        // Assigning into the same object resets its counters for each case while the debugger goes
        // on using it.
        console = ScriptedConsole(true);
        console.presses = {{3, 'k'}};
        console.answers = {'q'};
        std::string output = run(line);
        EXPECT_EQ(console.looks, 3) << line;
        EXPECT_NE(output.find(kPrompt), std::string::npos) << line;
        EXPECT_EQ(console.keyDepth, 0) << line;
    }
}

// An end of FFFF is cut to 0x1FFF both for reading and in the remembered range.
TEST_F(MuntoDebugger, RdumpEndIsHeldToTheWindow) {
    run("rdump 1FF0 FFFF");
    EXPECT_EQ(debugger.dumpEnd(), 0x1FFF);
    EXPECT_EQ(card.bytesRead.back(), 0x1FFFu);
}

class MuntoDebuggerFile : public MuntoDebugger {
  protected:
    testsupport::TempRoot root;
};

// The file name contains a blank, so it must be taken as the rest of the line and not as one word.
// Two dumps in a row show that the file is extended, not replaced, and that each dump gets its own
// heading with the current window. The screen gets just the confirmation.
TEST_F(MuntoDebuggerFile, DumpAppendsToAFile) {
    auto file = (root / "dump file.txt").string();
    debugger.selectWindow(2);
    card.memory[0] = 'A';
    EXPECT_EQ(run("dump 0 F " + file), "Dump appended to " + file + ".\n");
    EXPECT_EQ(run("dump 10 1F " + file), "Dump appended to " + file + ".\n");
    EXPECT_EQ(testsupport::readFile(file),
              "\nLast set window is 2 - dump follows...\n   \n"
              "0000  41 00 00 00 00 00 00 00 - 00 00 00 00 00 00 00 00    A...............\n"
              "\nLast set window is 2 - dump follows...\n   \n"
              "0010  00 00 00 00 00 00 00 00 - 00 00 00 00 00 00 00 00    ................\n");
    EXPECT_EQ(debugger.dumpStart(), 0x20);
}

// The parent folder does not exist, so opening fails. The dump is not lost but goes to the screen
// without the window heading, and the remembered range advances to 0x10 as usual.
TEST_F(MuntoDebuggerFile, AFileThatCannotBeOpenedGetsTheDumpOnTheScreen) {
    auto file = (root / "no such folder" / "dump.txt").string();
    std::string output = run("dump 0 F " + file);
    EXPECT_EQ(output,
              "Unable to open file for append - dumping to screen...\n   \n"
              "0000  00 00 00 00 00 00 00 00 - 00 00 00 00 00 00 00 00    ................\n");
    EXPECT_EQ(debugger.dumpStart(), 0x10);
}

// On Linux /dev/full can be opened, but writing to it fails for lack of space. The failure thus
// shows up after a successful open, and the command must check the writing too before it reports
// success.
TEST_F(MuntoDebuggerFile, AFileThatCannotTakeTheDumpIsNotReportedAsAppended) {
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    EXPECT_EQ(run("dump 0 FF /dev/full"), "Unable to write the dump to /dev/full.\n");
}

}  // namespace
}  // namespace kova::munto
