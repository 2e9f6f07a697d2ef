// The number formats of the commands and of the card number argument.

#include <gtest/gtest.h>

#include "tools/munto/Numbers.h"

namespace kova::munto {
namespace {

TEST(MuntoNumbers, HexadecimalWords) {
    // The 0x prefix is optional but needs a digit after it, and signs are refused. Size is judged
    // by value and not by length: leading zeros are free, while "100000000" needs 33 bits and is
    // refused.
    const std::pair<const char *, std::optional<uint32_t>> cases[] = {
        {"0", 0u},
        {"1fC0", 0x1FC0u},
        {"0x1F", 0x1Fu},
        {"0X1f", 0x1Fu},
        {"FFFFFFFF", 0xFFFFFFFFu},
        {"00000000000012", 0x12u},
        {"100000000", std::nullopt},
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"12zz", std::nullopt},
        {"g", std::nullopt},
        {"-1", std::nullopt},
        {"+5", std::nullopt},
    };
    for (const auto &[word, value] : cases) {
        EXPECT_EQ(parseHex(word), value) << word;
    }
}

TEST(MuntoNumbers, DecimalWords) {
    // A number that is too large is held at 2^32, or its negative, instead of being refused, so it
    // stays distinct from a word that is no number.
    const std::pair<const char *, std::optional<int64_t>> cases[] = {
        {"0", 0},
        {"3", 3},
        {"+2", 2},
        {"-1", -1},
        {"0003", 3},
        {"99999999999999999999999", int64_t{1} << 32},
        {"-99999999999999999999999", -(int64_t{1} << 32)},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"2x", std::nullopt},
        {"0x2", std::nullopt},
        {"A", std::nullopt},
    };
    for (const auto &[word, value] : cases) {
        EXPECT_EQ(parseDecimal(word), value) << word;
    }
}

TEST(MuntoNumbers, CardNumberArgument) {
    // Reading stops at the first character that is no digit, and no digits at all give 0. Only the
    // low 8 bits count: 261 - 256 = 5, and -1 becomes 255.
    const std::pair<const char *, unsigned> cases[] = {
        {"0", 0},
        {"3", 3},
        {"  7", 7},
        {"+5", 5},
        {"-1", 255},
        {"256", 0},
        {"261", 5},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"99999999999999999999", 255},
        {"15", 15},
    };
    for (const auto &[text, card] : cases) {
        EXPECT_EQ(cardNumberArgument(text), card) << text;
    }
}

}  // namespace
}  // namespace kova::munto
