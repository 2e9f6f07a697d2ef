/*
 * Converts between control values and text without keeping state: a list index becomes a window
 * address, and an edit field becomes a number.
 */
#include "tools/trevan/Controls.h"

#include <charconv>

namespace kova::trevan {

std::string memoryWindowText(std::size_t index) {
    // With seven offsets per segment, index 8 is segment 1, offset 1; an index past the last
    // segment makes at() throw.
    const std::string_view segment = settings::kWindowSegmentTexts.at(index / kWindowOffsetCount);
    const std::string_view offset = settings::kWindowOffsetTexts.at(index % kWindowOffsetCount);
    // "0xD000" and "0x2000" give "0xD" and "2000": "0xD2000".
    return std::string(segment.substr(0, 3)) + std::string(offset.substr(2));
}

uint32_t fieldNumber(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return 0;
    }
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test turns "12a" into 0, although from_chars has already read 12.
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

}  // namespace kova::trevan
