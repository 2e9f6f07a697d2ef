/*
 * Supplies the constant records that make one loader program into four editions, and finds a
 * record by its program name. Each accessor builds its record in a function-local static on the
 * first call and returns the same object afterwards, so references and pointers to it stay good
 * until the program ends; Loader keeps such a reference. The values are positional and must follow
 * the member order of Edition: a member added in the middle shifts the ones behind it.
 */
#include "tools/galvor/Edition.h"

#include "common/settings/KovaIni.h"

namespace kova::galvor {

namespace kini = settings::kovaini;

std::string Edition::aboutText() const {
    return std::string(aboutFirstLine) + "\nCopyright (c) " + std::to_string(releaseYear) +
           ", all rights reserved\n" + std::string(releaseLine);
}

const Edition &galvor380() {
    static const Edition edition{"galvor380",
                                 Family::T380,
                                 WindowSource::Registry,
                                 false,
                                 kini::kKeyCode440,
                                 "GALVORer T380",
                                 "About GALVORer v1.1nt (Core v1.1)",
                                 "GALVOR380 for NT - BSCV2 Code Loader",
                                 2000,
                                 "August 2000 release",
                                 "GALVORer for T380 Automated Loading Service",
                                 "ICON",
                                 6,
                                 65};
    return edition;
}

// WindowSource::None is never looked up: loadT440 does not call readWindow, and the card's memory
// is addressed by plain offsets.
const Edition &galvor440() {
    static const Edition edition{"galvor440",
                                 Family::T440,
                                 WindowSource::None,
                                 false,
                                 kini::kKeyCode440,
                                 "GALVORer T440",
                                 "About GALVORer for T440 v1.0nt (Core v1.0)",
                                 "GALVOR for NT - BSCV2 Code Loader",
                                 2000,
                                 "August 2000 release",
                                 "GALVOR440 Automated Loading Service",
                                 "ICON",
                                 6,
                                 65};
    return edition;
}

// The record names only the code file key. The test code that this family runs first has a fixed
// key in Loader::loadT310.
const Edition &galvor310() {
    static const Edition edition{"galvor310",
                                 Family::T310,
                                 WindowSource::Registry,
                                 false,
                                 kini::kKeyCode310,
                                 "GALVORer",
                                 "About GALVORer v1.1nt (Core v1.1)",
                                 "GALVOR for NT - BSCV2 Code Loader",
                                 1996,
                                 "August 1996 release",
                                 "GALVORer Automated Loading Service",
                                 "loadprog",
                                 4,
                                 60};
    return edition;
}

// Differs from galvor310 in the program name, the window source, direct mode and the two About
// texts; a change to the other values probably belongs in both records.
const Edition &galvor310_95() {
    static const Edition edition{"galvor310-95",
                                 Family::T310,
                                 WindowSource::KovaIni,
                                 true,
                                 kini::kKeyCode310,
                                 "GALVORer",
                                 "About GALVORer v1.1(95) (Core v1.1)",
                                 "GALVOR for Win95 - BSCV2 Code Loader",
                                 1996,
                                 "August 1996 release",
                                 "GALVORer Automated Loading Service",
                                 "loadprog",
                                 4,
                                 60};
    return edition;
}

// The whole name is compared, case included, so "galvor310" does not stop at "galvor310-95" or the
// other way round. The caller does not own the result.
const Edition *editionByName(std::string_view programName) {
    for (const Edition *edition : {&galvor380(), &galvor440(), &galvor310(), &galvor310_95()}) {
        if (edition->programName == programName) {
            return edition;
        }
    }
    return nullptr;
}

}  // namespace kova::galvor
