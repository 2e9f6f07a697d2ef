/*
 * Moves a T440 card's bus, slot and CPU between the card's stored parameters and a small struct,
 * and hands them on for the text form. Saving stores the location alone; setting builds on saving
 * and then also marks the card's type.
 */
#include "common/settings/T440Location.h"

#include <utility>

namespace kova::settings {

T440Location LoadT440Location(const CardParameters &card) {
    T440Location location;
    // The casts drop the higher bits: a stored 0x105 loads as 5.
    location.bus = static_cast<uint8_t>(card.ReadCardParameter(regvalue::kBusNumber));
    location.slot = static_cast<uint8_t>(card.ReadCardParameter(regvalue::kSlotNumber));
    location.cpu = static_cast<uint8_t>(card.ReadCardParameter(regvalue::kCpu));
    return location;
}

platform::Status SaveT440Location(CardParameters &card, const T440Location &location) {
    const std::pair<std::string_view, uint32_t> values[] = {
        {regvalue::kBusNumber, location.bus},
        {regvalue::kSlotNumber, location.slot},
        {regvalue::kCpu, location.cpu},
    };
    for (const auto &[name, value] : values) {
        // Earlier values remain stored when a later write fails.
        if (platform::Status written = card.WriteCardParameter(name, value); !written) {
            return written;
        }
    }
    return {};
}

platform::Status SetT440Location(CardParameters &card, const T440Location &location) {
    // The type is written last, so a failed location write never marks the card as a configured
    // T440.
    if (platform::Status saved = SaveT440Location(card, location); !saved) {
        return saved;
    }
    return card.WriteCardParameter(regvalue::kHardWareType, kHardWareTypeT440);
}

protocol::T440HardwareText t440HardwareText(const T440Location &location) {
    return protocol::T440HardwareText{location.bus, location.slot, location.cpu};
}

}  // namespace kova::settings
