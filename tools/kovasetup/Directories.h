#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Result.h"

namespace kova::kovasetup {

// The file locations the Directories dialogs of both editions keep in kova.ini. A value that
// is not given is left as it is. Relative paths are stored as absolute ones, since the loader
// runs from any folder. The default directory is stored as a new entry's name is composed
// from it (trailing blanks and a trailing "/" dropped), so the folder created is the folder
// the configuration files go to; it is created when it is missing.
struct Directories {
    std::optional<std::string> defaultDirectory;
    std::optional<std::string> code310;
    std::optional<std::string> testCode310;
    std::optional<std::string> code440;
    std::optional<uint32_t> timeoutSeconds;  // [VEXA] KOVA_timeout_in_seconds
};

// Writes the given values, all in one change of kova.ini: every value is checked first, and
// when anything fails nothing is changed (a default directory created for the change is
// removed again) and the failure is returned. Code files that do not exist are reported in
// `warnings` (they are still written: the files may be installed later).
platform::Status writeDirectories(const Directories &directories,
                                  std::vector<std::string> &warnings);

}  // namespace kova::kovasetup
