#pragma once

#include <cstdint>

#include "common/settings/CardParameters.h"

// The two configurator editions and how each tells a card's family from its registry values.
namespace kova::settings {

enum class Edition : uint8_t { Isa, T440 };

// Card type codes: 380 for every ISA card (T310, T320, T380), 440 for the T440.
inline constexpr uint16_t kCardTypeIsa = 380;
inline constexpr uint16_t kCardTypeT440 = 440;

constexpr uint16_t ownCardType(Edition edition) {
    return edition == Edition::Isa ? kCardTypeIsa : kCardTypeT440;
}
constexpr uint16_t otherCardType(Edition edition) {
    return edition == Edition::Isa ? kCardTypeT440 : kCardTypeIsa;
}

enum class CardFamily : uint8_t {
    Configured,     // an entry of the edition's own family
    OtherFamily,    // an entry of the other family
    NotConfigured,  // no entry; the edition's own family is assumed
};

// ISA edition: configured when window_segment is nonzero; the other family's when it is zero
// or absent and HardWareType is nonzero. T440 edition: configured when HardWareType is
// nonzero (BusNumber, SlotNumber and CPU alone do not count); the other family's when it is
// zero or absent and window_segment is nonzero.
CardFamily RecognizeCard(Edition edition, const CardParameters &card);

// Before taking a card over from the other family: the ISA edition deletes BusNumber,
// SlotNumber, CPU and HardWareType; the T440 edition deletes window_segment, window_offset,
// window_size and io_port; each in this order. Stops at the first deletion that fails and
// returns its failure.
platform::Status DeleteOtherFamilyValues(Edition edition, CardParameters &card);

}  // namespace kova::settings
