/*
 * Formats a frame in one pass over its bytes, deciding from the index alone where a line starts,
 * where the dash goes and where a line ends. The length line prints the length argument, while the
 * loop follows the span.
 */
#include "tools/druve/FrameDump.h"

#include <cstdio>

namespace kova::druve {

namespace {
constexpr std::size_t kBytesPerLine = 16;
constexpr std::size_t kGroup = 8;
}  // namespace

std::string frameDump(uint16_t length, std::span<const uint8_t> bytes) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(length));
    std::string dump = std::string("Length: ") + text + "\r\n";
    // A 4000-byte frame: 250 lines of 58 characters after the length line.
    dump.reserve(dump.size() + (bytes.size() / kBytesPerLine + 1) * 58);
    if (bytes.empty()) {
        return dump + "\r\n";
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % kBytesPerLine == 0) {
            std::snprintf(text, sizeof text, "%04X  ", static_cast<unsigned>(i));
            dump += text;
        }
        std::snprintf(text, sizeof text, "%02X ", static_cast<unsigned>(bytes[i]));
        dump += text;
        const std::size_t position = i + 1;
        // Position 8 gets the dash; position 16 is also a multiple of 8 but ends the line, so it
        // gets none.
        if (position % kGroup == 0 && position % kBytesPerLine != 0) {
            dump += "- ";
        }
        // One test covers both ends, so a 16-byte frame gets a single line end and a 20-byte frame
        // closes its short second line.
        if (position % kBytesPerLine == 0 || position == bytes.size()) {
            dump += "\r\n";
        }
    }
    return dump;
}

}  // namespace kova::druve
