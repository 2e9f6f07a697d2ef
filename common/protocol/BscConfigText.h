#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "common/protocol/BscConfig.h"

// The text form in which the configurator writes a configuration out for the user.
namespace kova::protocol {

// The hardware lines of the ISA edition: the selected entries of the I/O port, window
// segment and window offset lists as their texts ("0x360", "0xD000", "0x0000").
struct IsaHardwareText {
    std::string ioPort;
    std::string memSegment;
    std::string windowOffset;
};

// The hardware lines of the T440 edition: the card's location.
struct T440HardwareText {
    uint8_t bus = 0;
    uint8_t slot = 0;
    uint8_t cpu = 0;  // 0 = CPU A, anything else CPU B
};

using BscHardwareText = std::variant<IsaHardwareText, T440HardwareText>;

// The value of one field as the text form writes it: "%u", "0x%02X" or "0x%04X".
std::string bscValueText(const BscConfig &record, uint8_t index);

// The whole text form, line by line: an empty line; "Configuration settings for logical card
// N..."; the edition's hardware lines; then "name = value" for all 34 parameters in table
// order. The values are the record's as held now.
std::string WriteConfigurationText(const BscConfig &record, unsigned card,
                                   const BscHardwareText &hardware);

}  // namespace kova::protocol
