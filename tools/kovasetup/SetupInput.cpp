/*
 * Turns what a user types into checked values for the setup code. Texts go through parseNumber;
 * record changes are then matched to a parameter and its width, ISA addresses to list indexes, and
 * T440 numbers to their ranges. The functions keep no state and write nothing: a bad value comes
 * back as an empty optional or as a kInvalidParameter error that says what would be accepted.
 */
#include "tools/kovasetup/SetupInput.h"

#include <charconv>
#include <cstdio>

#include "common/protocol/BscConfig.h"

namespace kova::kovasetup {

using platform::Error;
using platform::Result;
using platform::winerror::kInvalidParameter;

// "0x360" loses its prefix and is read in base 16, giving 864. A leading zero alone does not mean
// octal: "010" is 10. A bare "0x" keeps base 10 and fails at the x.
std::optional<uint32_t> parseNumber(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops at the first character it cannot use, so the end is compared to reject
    // "12abc"; ec covers an empty text, a sign and a value over 32 bits.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

namespace {

template <std::size_t N>
std::string listText(const std::array<std::string_view, N> &list) {
    std::string text;
    for (std::string_view entry : list) {
        text += text.empty() ? "" : ", ";
        text += entry;
    }
    return text;
}

template <std::size_t N>
std::optional<uint8_t> exactIndex(const std::array<std::string_view, N> &list, uint32_t value) {
    // The index alone does not tell whether the value was on the list, so the entry is read back
    // and compared; a port such as 0x2A0, which is not listed, fails here.
    const uint8_t index = settings::isaListIndex(list, value);
    if (settings::isaListValue(list, index) != value) {
        return std::nullopt;
    }
    return index;
}

std::string hex(uint32_t value) {
    // The longest text is "0x" with eight digits and the terminator, 11 characters.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

}  // namespace

namespace {

// 'text', appended front to back: a literal prepended to a temporary string is misread by
// GCC 12 at -O3 as an overlapping copy (-Wrestrict).
std::string quoted(std::string_view text) {
    std::string result = "'";
    result += text;
    result += '\'';
    return result;
}

}  // namespace

// Splits at the first '=', so a second one lands in the value and makes it no number. The name is
// looked up exactly as typed, blanks included.
Result<RecordChange> parseRecordChange(std::string_view text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return Error{kInvalidParameter, quoted(text) + " is not NAME=VALUE"};
    }
    const std::string_view name = text.substr(0, equals);
    const auto index = protocol::findBscParameter(name);
    if (!index) {
        return Error{kInvalidParameter,
                     quoted(name) + " is not a parameter of the configuration record"};
    }
    const auto value = parseNumber(text.substr(equals + 1));
    // A one-byte field refuses 256, other fields refuse 65536; this also keeps the cast to
    // uint16_t below from losing bits.
    const uint32_t limit = protocol::kBscParameters[*index].width == 1 ? 0xFF : 0xFFFF;
    if (!value || *value > limit) {
        return Error{kInvalidParameter, std::string(name) + " takes a number from 0 to " +
                                            std::to_string(limit)};
    }
    return RecordChange{*index, static_cast<uint16_t>(*value)};
}

// Checks port, segment and offset in that order and reports the first miss. The result holds list
// indexes, not the addresses passed in.
Result<settings::IsaSelection> isaSelectionOf(uint32_t ioPort, uint32_t windowSegment,
                                              uint32_t windowOffset) {
    const auto port = exactIndex(settings::kIoPortTexts, ioPort);
    if (!port) {
        return Error{kInvalidParameter, "I/O port " + hex(ioPort) + " is not one of " +
                                            listText(settings::kIoPortTexts)};
    }
    const auto segment = exactIndex(settings::kWindowSegmentTexts, windowSegment);
    if (!segment) {
        return Error{kInvalidParameter, "window segment " + hex(windowSegment) +
                                            " is not one of " +
                                            listText(settings::kWindowSegmentTexts)};
    }
    const auto offset = exactIndex(settings::kWindowOffsetTexts, windowOffset);
    if (!offset) {
        return Error{kInvalidParameter, "window offset " + hex(windowOffset) + " is not one of " +
                                            listText(settings::kWindowOffsetTexts)};
    }
    return settings::IsaSelection{*port, *segment, *offset};
}

// The ranges are checked before the casts to uint8_t; otherwise bus 256 would silently become bus
// 0.
Result<settings::T440Location> t440LocationOf(uint32_t bus, uint32_t slot, uint32_t cpu) {
    if (bus > 255) {
        return Error{kInvalidParameter, "the PCI bus must be 0 to 255"};
    }
    if (slot < 1 || slot > 31) {
        return Error{kInvalidParameter, "the PCI slot must be 1 to 31"};
    }
    if (cpu > 1) {
        return Error{kInvalidParameter, "the CPU must be A or B"};
    }
    return settings::T440Location{static_cast<uint8_t>(bus), static_cast<uint8_t>(slot),
                                  static_cast<uint8_t>(cpu)};
}

}  // namespace kova::kovasetup
