#include "tools/solka/HexInput.h"

#include <gtest/gtest.h>

namespace kova::solka {
namespace {

TEST(HexInput, TextDataTokensGiveOneByteEach) {
    struct Case {
        const char *text;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"40 41 42", {0x40, 0x41, 0x42}},
        {"40  41", {0x40, 0x41}},       // a run of blanks is one separator
        {"  7f ", {0x7F}},              // leading and trailing blanks make no token
        {"414243", {0x41}},             // the first two digits of a long token
        {"4g 5", {0x04, 0x05}},         // a token ends its number at its first non-digit
        {"", {}},
        {"   ", {}},
    };
    for (const Case &c : cases) {
        auto bytes = hexTextBytes(c.text);
        ASSERT_TRUE(bytes.ok()) << c.text;
        EXPECT_EQ(*bytes, c.bytes) << "'" << c.text << "'";
    }
    auto refused = hexTextBytes("40 zz 41");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "'zz' is not a hexadecimal byte");
}

TEST(HexInput, ByteBoxesTakeTwoHexDigitsAndLengthsTheWholeNumber) {
    EXPECT_EQ(hexByteBox("00"), 0x00);
    EXPECT_EQ(hexByteBox("7F"), 0x7F);
    EXPECT_EQ(hexByteBox(" a"), 0x0A);
    EXPECT_EQ(hexByteBox("123"), 0x12);
    EXPECT_EQ(hexByteBox(""), std::nullopt);
    EXPECT_EQ(hexByteBox("x1"), std::nullopt);

    EXPECT_EQ(unsignedBox("4000"), 4000u);
    EXPECT_EQ(unsignedBox(" 12 "), 12u);
    EXPECT_EQ(unsignedBox("12ab"), 0u);
    EXPECT_EQ(unsignedBox("-3"), 0u);
    EXPECT_EQ(unsignedBox(""), 0u);
    EXPECT_EQ(unsignedBox("99999999999"), 0u);
}

}  // namespace
}  // namespace kova::solka
