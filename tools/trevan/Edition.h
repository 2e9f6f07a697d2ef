#pragma once

#include <string_view>

#include "common/settings/CardFamily.h"

// The two editions of the configurator. They share one source; what differs between them is
// this data: the card family, the window's template caption, the takeover questions and the
// restart note. Whether the hardware selection is a pair of lists (ISA) or a PCI location
// chosen from the found cards (T440) follows from the family.
namespace kova::trevan {

struct Edition {
    std::string_view programName;  // "trevan", "trevan440"
    settings::Edition family;
    std::string_view templateCaption;
    // Asked at start-up when card 0 belongs to the other family.
    std::string_view defaultCardTakeover;
    // Asked when the card selected belongs to the other family.
    std::string_view specifiedCardTakeover;
    // Shown by a save that follows a change of the card's location.
    std::string_view restartNote;

    bool isa() const { return family == settings::Edition::Isa; }
};

const Edition &isaEdition();
const Edition &t440Edition();

// The edition of a program name; nullptr for none.
const Edition *editionByName(std::string_view programName);

}  // namespace kova::trevan
