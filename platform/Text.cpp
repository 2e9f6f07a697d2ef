/*
 * ASCII text helpers that ignore the locale: lowering and comparing share one folding function, so
 * they agree on which letters are equal, and bytes outside A to Z pass unchanged.
 */
#include "platform/Text.h"

namespace kova::platform::text {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string toLowerAscii(std::string_view text) {
    std::string lower(text);
    for (char &c : lower) {
        c = lowerAscii(c);
    }
    return lower;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// The result is a view into the caller's characters and must not outlive them.
std::string_view trimBlanks(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        return {};
    }
    size_t end = text.find_last_not_of(" \t");
    // For " ab\t" begin is 1 and end is 2, the last kept character, hence the + 1 for a length of
    // 2.
    return text.substr(begin, end - begin + 1);
}

std::string shortened(std::string_view text) {
    if (text.size() <= kShortenedLimit) {
        return std::string(text);
    }
    // A text of 100 bytes becomes its first 80 followed by "... (100 bytes)", so the result is
    // longer than the limit itself.
    return std::string(text.substr(0, kShortenedLimit)) + "... (" + std::to_string(text.size()) +
           " bytes)";
}

}  // namespace kova::platform::text
