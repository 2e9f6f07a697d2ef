#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/settings/IsaHardware.h"
#include "common/settings/T440Location.h"
#include "platform/Result.h"

// The values a user gives kovasetup, read and checked before anything is written.
namespace kova::kovasetup {

// A number as the user writes it: decimal, or hexadecimal after "0x"; the whole text must be
// the number.
std::optional<uint32_t> parseNumber(std::string_view text);

// One change to the configuration record: a parameter by the name the user sees and its value.
struct RecordChange {
    uint8_t parameter;
    uint16_t value;
};

// "name=value" with a parameter name of the record ("auto_open=0", "line_speed_number=3");
// decimal or 0x hexadecimal. Fails for an unknown name or a value the field cannot hold.
platform::Result<RecordChange> parseRecordChange(std::string_view text);

// The hardware values a user gives for a card. A value not given keeps the card's stored one;
// only a card that is new to the edition starts from the edition's defaults.
struct IsaChoice {
    std::optional<uint32_t> ioPort;
    std::optional<uint32_t> windowSegment;
    std::optional<uint32_t> windowOffset;
};
struct T440Choice {
    std::optional<uint32_t> bus;
    std::optional<uint32_t> slot;
    std::optional<uint32_t> cpu;  // 0 = A, 1 = B
};

// The ISA selection of a port, segment and offset as values; each must be one of the ISA
// edition's list entries (the error names the entries that are).
platform::Result<settings::IsaSelection> isaSelectionOf(uint32_t ioPort, uint32_t windowSegment,
                                                        uint32_t windowOffset);

// A T440 location: bus 0-255, slot 1-31 (0 would mean no location chosen), CPU 0 (A) or 1 (B).
platform::Result<settings::T440Location> t440LocationOf(uint32_t bus, uint32_t slot, uint32_t cpu);

}  // namespace kova::kovasetup
