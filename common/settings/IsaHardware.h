#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/protocol/BscConfigText.h"
#include "common/settings/CardParameters.h"

// The ISA edition's hardware selection: three indexes into lists of hexadecimal texts, mapped
// to and from the card's registry values.
namespace kova::settings {

inline constexpr std::array<std::string_view, 12> kIoPortTexts{"0x250", "0x254", "0x270", "0x280",
                                                               "0x300", "0x304", "0x350", "0x354",
                                                               "0x360", "0x364", "0x380", "0x390"};
inline constexpr std::array<std::string_view, 4> kWindowSegmentTexts{"0xA000", "0xC000", "0xD000",
                                                                     "0xE000"};
inline constexpr std::array<std::string_view, 7> kWindowOffsetTexts{
    "0x0000", "0x2000", "0x4000", "0x6000", "0x8000", "0xA000", "0xC000"};

// The window size the ISA edition always writes.
inline constexpr uint32_t kIsaWindowSize = 8192;

struct IsaSelection {
    uint8_t ioPort = 8;   // "0x360"
    uint8_t segment = 2;  // "0xD000"
    uint8_t offset = 0;   // "0x0000"

    friend bool operator==(const IsaSelection &, const IsaSelection &) = default;
};

// The value of a list entry, its text parsed as hexadecimal. An index past the list stands
// for its first entry.
uint32_t isaListValue(std::span<const std::string_view> list, std::size_t index);

// The index of the first entry equal to value; 0 when none is (a missing value included).
uint8_t isaListIndex(std::span<const std::string_view> list, uint32_t value);

// Reads io_port, window_segment and window_offset and maps each to its list.
IsaSelection LoadIsaSelection(const CardParameters &card);

// Writes io_port, window_segment, window_offset and then window_size = 8192, in this order;
// stops at the first write that fails and returns its failure.
platform::Status SaveIsaSelection(CardParameters &card, const IsaSelection &selection);

// The texts of the selection for the text form's hardware lines.
protocol::IsaHardwareText isaHardwareText(const IsaSelection &selection);

}  // namespace kova::settings
