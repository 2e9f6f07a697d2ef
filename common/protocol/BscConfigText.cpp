/*
 * Renders a BSC configuration as the text shown to the user. WriteConfigurationText joins a
 * heading, the hardware lines for whichever edition the variant holds, and one line per table
 * parameter, whose value bscValueText formats by the table's format for it. Nothing is kept
 * between calls.
 */
#include "common/protocol/BscConfigText.h"

#include <cstdio>

namespace kova::protocol {

namespace {

// snprintf into a std::string; the texts formed here are short lines.
template <class... Args>
std::string format(const char *fmt, Args... args) {
    // With a null buffer snprintf only measures: it returns the length without the terminator, or
    // a negative number on an encoding error, which ends as an empty string.
    const int length = std::snprintf(nullptr, 0, fmt, args...);
    if (length <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    // The extra byte lets snprintf put its terminator where the string already keeps its own zero.
    std::snprintf(text.data(), text.size() + 1, fmt, args...);
    return text;
}

// The third character of a window offset text ("0x2000" gives '2'); a blank when the text is
// too short, which the list's own texts never are.
char windowOffsetDigit(const std::string &offsetText) {
    return offsetText.size() > 2 ? offsetText[2] : ' ';
}

std::string hardwareLines(const BscHardwareText &hardware) {
    if (const auto *isa = std::get_if<IsaHardwareText>(&hardware)) {
        return format("io_port = %s\n", isa->ioPort.c_str()) +
               format("mem_segment = %s\n", isa->memSegment.c_str()) +
               format("mem_window = %c\n", windowOffsetDigit(isa->windowOffset));
    }
    const auto &t440 = std::get<T440HardwareText>(hardware);
    return format("BusNumber  = %d\n", static_cast<int>(t440.bus)) +
           format("SlotNumber = %d\n", static_cast<int>(t440.slot)) +
           format("CPU\t\t   = %c\n", t440.cpu == 0 ? 'A' : 'B');
}

}  // namespace

// The index both reads the record and selects the table row unchecked, so it must be a valid table
// position.
std::string bscValueText(const BscConfig &record, uint8_t index) {
    const unsigned value = record.get(index);
    switch (kBscParameters[index].format) {
        case BscTextFormat::Hex2:
            // The width is a minimum: 10 gives "0x0A", while 300 would give "0x12C", not a cut
            // value.
            return format("0x%02X", value);
        case BscTextFormat::Hex4:
            return format("0x%04X", value);
        case BscTextFormat::Decimal:
            break;
    }
    return format("%u", value);
}

std::string WriteConfigurationText(const BscConfig &record, unsigned card,
                                   const BscHardwareText &hardware) {
    std::string text = "\n";
    text += format("Configuration settings for logical card %u...\n", card);
    text += hardwareLines(hardware);
    for (const BscParameter &p : kBscParameters) {
        // The copy guarantees the terminated string that %s needs.
        const std::string name(p.name);
        text += format("%s = %s\n", name.c_str(), bscValueText(record, p.index).c_str());
    }
    return text;
}

}  // namespace kova::protocol
