#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/settings/IsaHardware.h"

// What the main window's controls hold, as the configurator reads and sets them. The window
// copies this into its widgets after each command and the user's changes back into it;
// ShowConfiguration fills it from the record and ReadControls takes the record from it.
namespace kova::trevan {

// The memory window list: one entry per segment and window offset, segments outermost.
inline constexpr std::size_t kWindowOffsetCount = settings::kWindowOffsetTexts.size();
inline constexpr std::size_t kMemoryWindowCount =
    settings::kWindowSegmentTexts.size() * kWindowOffsetCount;

// The option boxes 200 to 207, in control order.
inline constexpr std::array<const char *, 8> kOptionTexts{
    "Secondary station", "Conversational mode", "Dialup operation",     "Switched CTS/RTS",
    "EBCDIC encoding",   "Auto-open",           "Passive receive mode", "Streaming receive mode"};
inline constexpr std::size_t kPassiveReceiveBox = 6;
inline constexpr std::size_t kStreamingReceiveBox = 7;

struct Controls {
    uint8_t ioPort = 0;        // list 400 (ISA): index into the I/O port list
    uint8_t memoryWindow = 0;  // list 401 (ISA): segment index × 7 + offset index
    bool v35 = false;          // the "V.35" radio button, else "RS232"
    uint8_t lineSpeed = 0;     // list 402: index into the line speed texts
    std::array<bool, 8> options{};
    std::size_t valueRow = 0;  // the row selected in list 300
    std::string value;         // edit 301: the selected row's value
    std::string minimum;       // static 302
    std::string maximum;       // static 303
};

// The text of memory window list entry i: the segment's prefix and the offset's four digits,
// the physical window address ("0xD0000", "0xEC000").
std::string memoryWindowText(std::size_t index);

// The unsigned value of an edit field: a decimal number, blanks around it allowed. Anything
// else (an empty field, a sign, other characters, a number past 32 bits) is 0.
uint32_t fieldNumber(std::string_view text);

}  // namespace kova::trevan
