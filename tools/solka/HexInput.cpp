/*
 * Turns the text of the tester's input boxes into bytes and numbers. The two hexadecimal readers
 * share leadingHexByte(), which looks at no more than two characters; they differ in how they find
 * where a byte starts. Bad hexadecimal text is reported to the caller, while a bad decimal number
 * becomes 0.
 */
#include "tools/solka/HexInput.h"

#include <charconv>

#include "platform/Text.h"

namespace kova::solka {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The first one or two hexadecimal digits of text as a byte.
std::optional<uint8_t> leadingHexByte(std::string_view text) {
    if (text.empty() || platform::text::hexDigitValue(text[0]) < 0) {
        return std::nullopt;
    }
    int value = platform::text::hexDigitValue(text[0]);
    // The second digit is optional: "1F" gives 1 * 16 + 15 = 31, while "4" and "4Z" both give 4.
    if (text.size() > 1 && platform::text::hexDigitValue(text[1]) >= 0) {
        value = value * 16 + platform::text::hexDigitValue(text[1]);
    }
    return static_cast<uint8_t>(value);
}

}  // namespace

std::optional<uint8_t> hexByteBox(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && isBlank(text[start])) {
        ++start;
    }
    return leadingHexByte(text.substr(start));
}

platform::Result<std::vector<uint8_t>> hexTextBytes(std::string_view text) {
    std::vector<uint8_t> bytes;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (isBlank(text[pos])) {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < text.size() && !isBlank(text[end])) {
            ++end;
        }
        // The whole token is consumed whatever its length, so "40 4142 5" gives the three bytes
        // 40, 41 and 05.
        const std::string_view token = text.substr(pos, end - pos);
        const auto byte = leadingHexByte(token);
        if (!byte) {
            // Appended front to back: a literal prepended to a temporary string is misread
            // by GCC 12 at -O3 as an overlapping copy (-Wrestrict).
            std::string text = "'";
            text += token;
            text += "' is not a hexadecimal byte";
            return platform::Error{platform::winerror::kInvalidData, text};
        }
        bytes.push_back(*byte);
        pos = end;
    }
    return bytes;
}

uint32_t unsignedBox(std::string_view text) {
    const std::string_view number = platform::text::trimBlanks(text);
    if (number.empty()) {
        return 0;
    }
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The end check refuses trailing characters such as in "12a"; from_chars itself refuses a
    // minus sign and reports 4294967296 as out of range.
    if (ec != std::errc() || end != number.data() + number.size()) {
        return 0;
    }
    return value;
}

}  // namespace kova::solka
