/*
 * Checks whole dumps against literal text for the lengths where the layout changes, then the size
 * and last line of a 4000-byte frame. The frames hold counting bytes, so a misplaced byte shows up
 * in the text.
 */
#include "tools/druve/FrameDump.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace kova::druve {
namespace {

// The values wrap after 0xFF, so the byte at offset 0x0F90 is 0x90 again.
std::vector<uint8_t> counting(std::size_t n) {
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    return bytes;
}

std::string dumpOf(std::size_t n) {
    const auto bytes = counting(n);
    return frameDump(static_cast<uint16_t>(n), bytes);
}

TEST(FrameDump, SixteenToALineWithTheDashAfterTheEighthByte) {
    struct Case {
        std::size_t length;
        std::string expected;
    };
    const Case cases[] = {
        {20, "Length: 20\r\n"
             "0000  00 01 02 03 04 05 06 07 - 08 09 0A 0B 0C 0D 0E 0F \r\n"
             "0010  10 11 12 13 \r\n"},
        {9, "Length: 9\r\n0000  00 01 02 03 04 05 06 07 - 08 \r\n"},
        // The eighth byte gets its dash even when it is the frame's last.
        {8, "Length: 8\r\n0000  00 01 02 03 04 05 06 07 - \r\n"},
        {16, "Length: 16\r\n0000  00 01 02 03 04 05 06 07 - 08 09 0A 0B 0C 0D 0E 0F \r\n"},
        {0, "Length: 0\r\n\r\n"},
        {1, "Length: 1\r\n0000  00 \r\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(dumpOf(c.length), c.expected) << c.length << " bytes";
    }
}

TEST(FrameDump, AFullFrameIs250LinesOf58Characters) {
    const std::string dump = dumpOf(4000);
    // The length line takes 14 characters and 250 lines of 58 take 14500, together 14514.
    EXPECT_EQ(dump.size(), 14514u);
    EXPECT_NE(dump.find("\r\n0F90  90 91 92 93 94 95 96 97 - 98 99 9A 9B 9C 9D 9E 9F \r\n"),
              std::string::npos);
    // Sixty characters are the last line's 58 and the two that end the line before it.
    EXPECT_EQ(dump.substr(dump.size() - 60),
              "\r\n0F90  90 91 92 93 94 95 96 97 - 98 99 9A 9B 9C 9D 9E 9F \r\n");
}

}  // namespace
}  // namespace kova::druve
