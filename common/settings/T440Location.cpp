#include "common/settings/T440Location.h"

namespace kova::settings {

T440Location LoadT440Location(const CardParameters &card) {
    T440Location location;
    location.bus = static_cast<uint8_t>(card.ReadCardParameter(regvalue::kBusNumber));
    location.slot = static_cast<uint8_t>(card.ReadCardParameter(regvalue::kSlotNumber));
    location.cpu = static_cast<uint8_t>(card.ReadCardParameter(regvalue::kCpu));
    return location;
}

void SaveT440Location(CardParameters &card, const T440Location &location) {
    card.WriteCardParameter(regvalue::kBusNumber, location.bus);
    card.WriteCardParameter(regvalue::kSlotNumber, location.slot);
    card.WriteCardParameter(regvalue::kCpu, location.cpu);
}

void SetT440Location(CardParameters &card, const T440Location &location) {
    SaveT440Location(card, location);
    card.WriteCardParameter(regvalue::kHardWareType, kHardWareTypeT440);
}

protocol::T440HardwareText t440HardwareText(const T440Location &location) {
    return protocol::T440HardwareText{location.bus, location.slot, location.cpu};
}

}  // namespace kova::settings
