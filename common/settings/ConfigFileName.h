#pragma once

#include <string>
#include <string_view>

#include "common/ui/UiPort.h"
#include "platform/Result.h"

// The name of a new configuration file: the default directory from kova.ini, this system's
// separator "/", "bsc_cfg." and the card number.
namespace kova::settings {

inline constexpr const char *kPathnameNotReliableCaption = "Pathname Not Reliable";
inline constexpr const char *kPathnameNotReliableText =
    "Warning: The configuration file pathname is not fully qualified due to the default "
    "directory setting being non-defined (see File | Directories...). Check this pathname "
    "before running the loader.";

struct ComposedFileName {
    std::string path;
    // False when the default directory was not usable and "." stands in for it; the user is
    // then warned with "Pathname Not Reliable".
    bool reliable = true;
};

// The composition on its own: the last character of the directory that is not a blank ends
// it (trailing blanks are dropped, and a "/" there is dropped too); when there is no such
// character, or it is the first character, the directory is ".". Then "/bsc_cfg.N".
ComposedFileName composeConfigFileName(std::string_view defaultDirectory, unsigned card);

// A new configuration entry's file name for card N: reads [TREVAN] default_directory,
// composes the name, shows the "Pathname Not Reliable" warning (stop icon) when "." had to
// stand in, and writes the name to [kovaN] bscv2_config_file. A name longer than this system
// allows is not written: the user is told so under the same caption and the error is returned.
// A failed write of kova.ini is returned too.
platform::Result<std::string> newConfigFileName(unsigned card, ui::UiPort &ui);

}  // namespace kova::settings
