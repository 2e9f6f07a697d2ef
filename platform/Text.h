#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Small text helpers: names that compare without regard to case (registry keys, profile
// sections and keys; case folding is ASCII only, as the names of this system are), blanks,
// hexadecimal digits.
namespace kova::platform::text {

char lowerAscii(char c);
std::string toLowerAscii(std::string_view text);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
// Without blanks and tabs at both ends.
std::string_view trimBlanks(std::string_view text);

// A text as a message quotes it: as it stands up to kShortenedLimit bytes; a longer one is cut
// there and followed by "... (N bytes)", so that an oversized value a user gave never floods
// a message.
inline constexpr std::size_t kShortenedLimit = 80;
std::string shortened(std::string_view text);

// The value of a hexadecimal digit, either case; -1 for any other character.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace kova::platform::text
