/*
 * Turns typed text into numbers under three different policies for values that are too large:
 * parseHex refuses them, parseDecimal clamps them and cardNumberArgument wraps them. The first two
 * return no value when a stray character appears, while the last stops there and still returns a
 * number.
 */
#include "tools/munto/Numbers.h"

#include "platform/Text.h"

namespace kova::munto {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<uint32_t> parseHex(std::string_view word) {
    // The size must exceed 2, so a bare "0x" keeps its prefix and is refused at the "x".
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        word.remove_prefix(2);
    }
    if (word.empty()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : word) {
        int digit = platform::text::hexDigitValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<uint64_t>(digit);
        if (value > UINT32_MAX) {
            return std::nullopt;
        }
    }
    return static_cast<uint32_t>(value);
}

std::optional<int64_t> parseDecimal(std::string_view word) {
    bool negative = false;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
        negative = word[0] == '-';
        word.remove_prefix(1);
    }
    if (word.empty()) {
        return std::nullopt;
    }
    constexpr int64_t limit = int64_t{1} << 32;
    int64_t value = 0;
    for (char c : word) {
        if (!isDigit(c)) {
            return std::nullopt;
        }
        // Once the value reaches 2^32 it is held there, so long input cannot overflow, yet the
        // remaining characters are still checked. "99999999999" passes the limit at its tenth
        // digit and ends as 4294967296.
        value = value < limit ? value * 10 + (c - '0') : limit;
    }
    if (value > limit) {
        value = limit;
    }
    return negative ? -value : value;
}

uint8_t cardNumberArgument(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // Only the value modulo 256 matters, so the digits are summed in 8 bits and a long
    // number cannot overflow.
    uint8_t value = 0;
    for (; at < text.size() && isDigit(text[at]); ++at) {
        value = static_cast<uint8_t>(value * 10 + (text[at] - '0'));
    }
    // Negation wraps as well: "-1" gives 255.
    return negative ? static_cast<uint8_t>(-value) : value;
}

}  // namespace kova::munto
