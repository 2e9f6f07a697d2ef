/*
 * Supplies the fixed data of the two editions and looks one up by program name. Each edition is a
 * function-local static, built on the first call and kept until the program ends, so the reference
 * a Configurator holds stays valid. Its views point at string literals, which live as long.
 */
#include "tools/trevan/Edition.h"

namespace kova::trevan {

const Edition &isaEdition() {
    // Values are matched to Edition's members by position. The four texts after the family share
    // one type, so swapping two would still compile and show the wrong message.
    static const Edition edition{
        "trevan",
        settings::Edition::Isa,
        "The TREVANurator - Bisync V2 Configuration Utility",
        "The default card 0 is already configured as T440 PCI card,\nplease use \"Configurator "
        "for T440\" to reconfigure this card.\nDo you want to reconfigure this card as T380?",
        "The specified logical card is already configured as T440 PCI card,\nplease use "
        "\"Configurator for T440\" to reconfigure this card.\nDo you want to reconfigure this "
        "card as T380?",
        "If the I/O port or memory address has been changed, restart the KOVA service by "
        "rebooting, or typing: NET STOP KOVA followed by NET START KOVA at the DOS prompt.",
    };
    return edition;
}

const Edition &t440Edition() {
    static const Edition edition{
        "trevan440",
        settings::Edition::T440,
        "The TREVANurator for T440 - Bisync V2 Configuration Utility",
        "The default card 0 is already configured as T310/T320/T380 ISA card,\nplease use "
        "\"Configurator for T310/T320/T380\" to reconfigure this card.\nDo you want to "
        "reconfigure this card as T440?",
        "The specified logical card is already configured as T310/T320/T380 ISA card,\nplease "
        "use \"Configurator for T310/T320/T380\" to reconfigure this card.\nDo you want to "
        "reconfigure this card as T440?",
        "If the location of T440 card has been changed, restart the KOVA service by rebooting, "
        "or typing: NET STOP KOVA followed by NET START KOVA at the DOS prompt.",
    };
    return edition;
}

const Edition *editionByName(std::string_view programName) {
    for (const Edition *edition : {&isaEdition(), &t440Edition()}) {
        // Compares whole strings and case, so "trevan440" does not match "trevan"; an empty name
        // matches neither edition and gives nullptr.
        if (edition->programName == programName) {
            return edition;
        }
    }
    return nullptr;
}

}  // namespace kova::trevan
