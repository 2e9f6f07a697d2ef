/*
 * Builds the file name for a card's new configuration entry and stores it in kova.ini. Composing
 * is kept apart from the warning and the write, so a caller can use the name without changing the
 * entry.
 */
#include "common/settings/ConfigFileName.h"

#include "common/settings/KovaIni.h"
#include "common/settings/PathLimits.h"

namespace kova::settings {

ComposedFileName composeConfigFileName(std::string_view defaultDirectory, unsigned card) {
    ComposedFileName result;
    const std::size_t last = defaultDirectory.find_last_not_of(' ');
    std::string directory;
    // A lone character counts as unusable too, so "/" gives "." just as an empty or blank setting
    // does.
    if (last == std::string_view::npos || last == 0) {
        directory = ".";
        result.reliable = false;
    } else {
        // For "/cfg/  " the last non-blank is the "/" at index 4, so four characters remain and
        // card 3 gets "/cfg/bsc_cfg.3".
        const std::size_t length = defaultDirectory[last] == '/' ? last : last + 1;
        directory = std::string(defaultDirectory.substr(0, length));
    }
    result.path = directory + "/bsc_cfg." + std::to_string(card);
    return result;
}

platform::Result<std::string> newConfigFileName(unsigned card, ui::UiPort &ui) {
    const ComposedFileName name = composeConfigFileName(kovaini::readDefaultDirectory(), card);
    if (!name.reliable) {
        ui.messageBox(kPathnameNotReliableCaption, kPathnameNotReliableText, ui::Buttons::Ok,
                      ui::Icon::Stop);
    }
    // The warning above does not end the call; an overlong name does, before kova.ini is touched.
    if (platform::Status fits = checkPathFits(name.path); !fits) {
        const platform::Error error{
            fits.error().code,
            "The configuration file pathname cannot be used: " + fits.error().message +
                " Change the default directory (see File | Directories...)."};
        ui.messageBox(kPathnameNotReliableCaption, error.message, ui::Buttons::Ok, ui::Icon::Stop);
        return error;
    }
    if (platform::Status written = kovaini::writeConfigFileName(card, name.path); !written) {
        return written.error();
    }
    return name.path;
}

}  // namespace kova::settings
