#pragma once

#include <cstdint>

#include "common/protocol/BscConfigText.h"
#include "common/settings/CardParameters.h"

// The T440 edition's hardware selection: the card's PCI bus, its slot and the CPU that the
// logical card drives.
namespace kova::settings {

// The card type code Set stores in HardWareType.
inline constexpr uint32_t kHardWareTypeT440 = 440;

struct T440Location {
    uint8_t bus = 0;
    uint8_t slot = 0;  // 0: no card location chosen yet
    uint8_t cpu = 0;   // 0 = CPU A, 1 = CPU B

    friend bool operator==(const T440Location &, const T440Location &) = default;
};

// Reads BusNumber, SlotNumber and CPU, keeping the low byte of each.
T440Location LoadT440Location(const CardParameters &card);

// Writes BusNumber, SlotNumber and CPU, in this order (every save). Each of these writers
// stops at the first write that fails and returns its failure.
platform::Status SaveT440Location(CardParameters &card, const T440Location &location);

// What Set stores: the three values, then HardWareType = 440, which makes the card a
// configured T440 card.
platform::Status SetT440Location(CardParameters &card, const T440Location &location);

protocol::T440HardwareText t440HardwareText(const T440Location &location);

}  // namespace kova::settings
