#include "tools/trevan/Controls.h"

namespace kova::trevan {

std::string memoryWindowText(std::size_t index) {
    const std::string_view segment = settings::kWindowSegmentTexts.at(index / kWindowOffsetCount);
    const std::string_view offset = settings::kWindowOffsetTexts.at(index % kWindowOffsetCount);
    // "0xD000" and "0x2000" give "0xD" and "2000": "0xD2000".
    return std::string(segment.substr(0, 3)) + std::string(offset.substr(2));
}

}  // namespace kova::trevan
