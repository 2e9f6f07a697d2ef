/*
 * Joins the program arguments into one line and takes a card number from the text after its first
 * dash.
 */
#include "common/cardselect/CommandLineCard.h"

#include <limits>

namespace kova::cardselect {

std::string commandLineOf(int argc, char **argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            line += ' ';
        }
        line += argv[i];
    }
    return line;
}

int32_t readDecimal(std::string_view text, std::size_t pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        // Once value reaches the limit, further digits are skipped, not added, so the 64-bit value
        // cannot overflow. For "99999999999" the eleventh digit is dropped, and the result is held
        // at 2147483647.
        if (value < kLimit) {
            value = value * 10 + (text[pos] - '0');
        }
        ++pos;
    }
    if (value > kLimit) {
        value = kLimit;
    }
    if (negative) {
        return static_cast<int32_t>(-value);
    }
    return static_cast<int32_t>(value >= kLimit ? kLimit - 1 : value);
}

std::optional<uint8_t> commandLineCard(std::string_view commandLine) {
    const std::size_t dash = commandLine.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    // A bare "-" reads as 0 and so names card 0, while "--3" reads as -3 and names none.
    const int32_t number = readDecimal(commandLine, dash + 1);
    if (number < 0 || number > 15) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(number);
}

}  // namespace kova::cardselect
