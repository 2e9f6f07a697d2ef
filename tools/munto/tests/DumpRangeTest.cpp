// DumpRange: the exact line layout, partial first and last lines, the text part, and the
// pause at line starts when a key has been pressed.

#include <gtest/gtest.h>

#include "tools/munto/DumpRange.h"
#include "tools/munto/tests/Fakes.h"

namespace kova::munto {
namespace {

using testing::MemoryCard;
using testing::ScriptedConsole;

std::string spaces(size_t n) {
    return std::string(n, ' ');
}

const std::string kPrompt = "Press any key to continue or 'q' to stop...";

// A second output kept apart from the console, so a test can tell which of the two received a
// text.
class StringOut : public TextOut {
  public:
    void write(std::string_view text) override { text_.append(text); }
    std::string text_;
};

class MuntoDumpRange : public ::testing::Test {
  protected:
    // Every byte holds the low eight bits of its own offset, so the expected hex columns can be
    // read off the address: offset 0x28 holds 28.
    MuntoDumpRange() {
        for (size_t i = 0; i < card.memory.size(); ++i) {
            card.memory[i] = static_cast<uint8_t>(i);
        }
    }
    // The console is passed twice, once as the place to look for keys and once as the output.
    DumpEnd dump(uint16_t start, uint16_t end) {
        return dumpRange(card, 0, console, console, start, end);
    }

    MemoryCard card;
    ScriptedConsole console;
};

const std::string kLine0000 =
    "0000  00 01 02 03 04 05 06 07 - 08 09 0A 0B 0C 0D 0E 0F    ................\n";
const std::string kLine0010 =
    "0010  10 11 12 13 14 15 16 17 - 18 19 1A 1B 1C 1D 1E 1F    ................\n";

// A line start first closes the text part of the line before it. At the start of a dump that part
// is empty, which leaves three blanks and a newline ahead of offset 0000.
TEST_F(MuntoDumpRange, WholeLinesBeginWithAnEmptyTextPart) {
    EXPECT_EQ(dump(0, 0x1F), DumpEnd::completed);
    EXPECT_EQ(console.output, "   \n" + kLine0000 + kLine0010);
}

// Starting at 5 leaves five byte columns of three characters blank, and the text part is indented
// by five to match. The last line has three bytes, so thirteen columns and the two characters of
// the separator are padded.
TEST_F(MuntoDumpRange, PartialFirstAndLastLinesArePadded) {
    EXPECT_EQ(dump(5, 0x12), DumpEnd::completed);
    std::string first = "\n0000  " + spaces(5 * 3) + "05 06 07 - 08 09 0A 0B 0C 0D 0E 0F " + "   " +
                        spaces(5) + "...........\n";
    std::string last = "0010  10 11 12 " + spaces(13 * 3 + 2) + "   ...\n";
    EXPECT_EQ(console.output, first + last);
}

TEST_F(MuntoDumpRange, PaddingAroundTheSeparator) {
    struct Case {
        uint16_t start, end;
        std::string expected;
    } cases[] = {
        // begins at the ninth byte: the separator is printed with it
        {0x28, 0x29,
         "\n0020  " + spaces(8 * 3) + "- 28 29 " + spaces(6 * 3) + "   " + spaces(8) + "()\n"},
        // begins past the ninth byte: its room is padded too
        {0x2A, 0x2A,
         "\n0020  " + spaces(10 * 3 + 2) + "2A " + spaces(5 * 3) + "   " + spaces(10) + "*\n"},
        // ends before the ninth byte: the separator's room is padded
        {0x30, 0x31, "   \n0030  30 31 " + spaces(14 * 3 + 2) + "   01\n"},
        // one whole line ending on its last byte: no padding
        {0x40, 0x4F,
         "   \n0040  40 41 42 43 44 45 46 47 - 48 49 4A 4B 4C 4D 4E 4F    @ABCDEFGHIJKLMNO\n"},
    };
    // In every case the hex part fills 16 * 3 + 2 = 50 characters, so the text part begins in the
    // same column. For 0x28 to 0x29 that is 24 blanks, 8 characters of separator and bytes, and 18
    // blanks.
    for (const auto &c : cases) {
        console.output.clear();
        dump(c.start, c.end);
        EXPECT_EQ(console.output, c.expected) << std::hex << c.start << "-" << c.end;
    }
}

// 0x7F is passed through as itself, whereas 0x1F, 0x80 and 0xFF become dots. The fifth dot in the
// row is the real '.' byte.
TEST_F(MuntoDumpRange, TextPartShowsPrintableBytesAndDotsForTheRest) {
    const uint8_t bytes[16] = {'H',  'i', ' ',  '~', 0x7F, 0x80, 0x1F, 0x00,
                               0xFF, '.', 0x20, 'z', 0x0A, 0x0D, 0x09, 'A'};
    std::copy(std::begin(bytes), std::end(bytes), card.memory.begin() + 0x100);
    dump(0x100, 0x10F);
    EXPECT_EQ(
        console.output,
        "   \n0100  48 69 20 7E 7F 80 1F 00 - FF 2E 20 7A 0A 0D 09 41    Hi ~\x7F..... z...A\n");
}

// Not even the opening newline is written.
TEST_F(MuntoDumpRange, AStartAboveTheEndDumpsNothing) {
    EXPECT_EQ(dump(0x11, 0x10), DumpEnd::completed);
    EXPECT_EQ(console.output, "");
    EXPECT_TRUE(card.bytesRead.empty());
}

// The text part must reuse the values read for the hex part; a second read of the card would show
// up in this list.
TEST_F(MuntoDumpRange, EachByteIsReadOnceInOrder) {
    dump(0x1FFE, 0x1FFF);
    EXPECT_EQ(card.bytesRead, (std::vector<uint32_t>{0x1FFE, 0x1FFF}));
}

TEST_F(MuntoDumpRange, WithoutATerminalNoKeyIsLookedFor) {
    card.memory[0] = 'q';
    EXPECT_EQ(dump(0, 0x7F), DumpEnd::completed);
    EXPECT_EQ(console.output.find(kPrompt), std::string::npos);
}

// The key that was pressed merely triggers the pause, and the next key decides what happens. The
// prompt comes after the finished first line, and the three looks belong to offsets 0x00, 0x10 and
// 0x20.
TEST_F(MuntoDumpRange, AKeyPausesAtALineStartAndAnyKeyButQGoesOn) {
    console.terminal = true;
    console.presses = {{2, 'x'}};  // pressed by the second line start
    console.answers = {' '};
    EXPECT_EQ(dump(0, 0x2F), DumpEnd::completed);
    EXPECT_EQ(console.output, "   \n" + kLine0000 + kPrompt + "\n" + kLine0010 +
                                  "0020  20 21 22 23 24 25 26 27 - 28 29 2A 2B 2C 2D 2E 2F     "
                                  "!\"#$%&'()*+,-./\n");
    EXPECT_EQ(console.looks, 3);
    EXPECT_EQ(console.deepest, 1);
    EXPECT_EQ(console.keyDepth, 0);
}

TEST_F(MuntoDumpRange, QStopsTheDumpAtThatLineStart) {
    for (char key : {'q', 'Q'}) {
        console = ScriptedConsole(true);
        console.presses = {{2, 'x'}};
        console.answers = {key};
        EXPECT_EQ(dump(0, 0x2F), DumpEnd::stopped);
        EXPECT_EQ(console.output, "   \n" + kLine0000 + kPrompt + "\n");
        EXPECT_EQ(console.keyDepth, 0);
    }
}

// No answer is scripted, so waiting for a key meets the end of input. This must count as a stop,
// or the dump would run on with nobody left to answer.
TEST_F(MuntoDumpRange, TheEndOfInputDuringThePauseStopsTheDump) {
    console.terminal = true;
    console.presses = {{1, 'x'}};
    EXPECT_EQ(dump(0, 0x2F), DumpEnd::stopped);
    EXPECT_EQ(console.output, "   \n" + kPrompt + "\n");
}

// Offsets 5 to 7 include no multiple of 16, so the waiting key is not even looked for.
TEST_F(MuntoDumpRange, ARangeInsideOneLineHasNoLineStartToPauseAt) {
    console.terminal = true;
    console.presses = {{0, 'x'}};
    EXPECT_EQ(dump(5, 7), DumpEnd::completed);
    EXPECT_EQ(console.looks, 0);
}

// The saved dump must hold both lines unbroken, with no trace of the pause between them.
TEST_F(MuntoDumpRange, IntoAnotherOutputThePausePromptStaysOnTheConsole) {
    console.terminal = true;
    console.presses = {{2, 'x'}};
    console.answers = {'n'};
    StringOut file;
    EXPECT_EQ(dumpRange(card, 0, console, file, 0, 0x1F), DumpEnd::completed);
    EXPECT_EQ(file.text_, "   \n" + kLine0000 + kLine0010);
    EXPECT_EQ(console.output, kPrompt + "\n");
}

}  // namespace
}  // namespace kova::munto
