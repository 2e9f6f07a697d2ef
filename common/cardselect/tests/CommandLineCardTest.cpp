#include "common/cardselect/CommandLineCard.h"

#include <gtest/gtest.h>

#include <string>

namespace kova::cardselect {
namespace {

struct CardCase {
    std::string commandLine;
    std::optional<uint8_t> card;
};

// The name under which a case is listed: its command line in brackets.
void PrintTo(const CardCase &c, std::ostream *out) {
    *out << '[' << c.commandLine << ']';
}

class CommandLineCardCases : public ::testing::TestWithParam<CardCase> {};

TEST_P(CommandLineCardCases, GivesTheCardOfTheFirstDash) {
    EXPECT_EQ(commandLineCard(GetParam().commandLine), GetParam().card)
        << "command line \"" << GetParam().commandLine << "\"";
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLineCardCases,
                         ::testing::Values(CardCase{"-3", 3}, CardCase{"-0", 0},
                                           CardCase{"-15", 15}, CardCase{"-16", std::nullopt},
                                           CardCase{"-17", std::nullopt},
                                           // No digits right behind the "-": the number reads as 0.
                                           CardCase{"-x7", 0}, CardCase{"-", 0},
                                           // Blanks are skipped, a sign is taken.
                                           CardCase{"-  5", 5}, CardCase{"-+4", 4},
                                           CardCase{"--3", std::nullopt},
                                           // Only the first "-" counts, wherever it is.
                                           CardCase{"verbose -2 -5", 2}, CardCase{"a-b -6", 0},
                                           CardCase{"", std::nullopt}, CardCase{"7", std::nullopt},
                                           // Numbers past the 32-bit range never wrap into a card.
                                           CardCase{"-4294967299", std::nullopt},
                                           CardCase{"--4294967293", std::nullopt}));

TEST(ReadDecimal, StopsAtTheFirstNonDigitAndHoldsLargeNumbersAtTheLimit) {
    EXPECT_EQ(readDecimal("12ab", 0), 12);
    EXPECT_EQ(readDecimal("x12", 1), 12);
    EXPECT_EQ(readDecimal(" \t-7", 0), -7);
    EXPECT_EQ(readDecimal("- 7", 0), 0);  // blanks only before the sign
    EXPECT_EQ(readDecimal("99999999999999999999", 0), 2147483647);
    EXPECT_EQ(readDecimal("-99999999999999999999", 0), -2147483647 - 1);
    EXPECT_EQ(readDecimal("5", 3), 0);  // past the end
}

}  // namespace
}  // namespace kova::cardselect
