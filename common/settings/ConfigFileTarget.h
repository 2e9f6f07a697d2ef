#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/ui/UiPort.h"
#include "platform/Result.h"

// Which file a card's configuration record is saved to, and what [kovaN] bscv2_config_file
// then says. The loaders read that entry from whatever folder they run in, so the entry is
// always the absolute name of the file that is really written; nothing here writes anything.
namespace kova::settings {

struct ConfigFileTarget {
    std::string path;            // absolute: the file written and the entry stored
    std::string previousEntry;   // the entry as it was (empty: none)
    bool newEntry = false;       // the card had no entry
    bool replacedEntry = false;  // the entry named no usable file and is replaced
    bool entryChanges() const { return path != previousEntry; }
};

// An absolute, lexically normal form of a path, relative to the current folder.
std::string absolutePath(const std::string &path);

// True when kova.ini would not give the value back as written: its reads drop the blanks
// around a value.
bool storedDiffers(std::string_view value);

// Succeeds when a configuration file can be written at an absolute path: the name fits this
// system and is kept by kova.ini as it stands, its folder exists, and the path is not a folder or
// anything but a regular file. The failure says which.
platform::Status checkConfigFileTarget(const std::string &path);

// The target for card N:
// - an explicit name, when given (made absolute);
// - else the card's entry, when it names a usable file: an absolute name whose folder exists,
//   or a relative name of a file found from the current folder (made absolute);
// - else a new name composed from [TREVAN] default_directory as a new entry's is, made
//   absolute; "Pathname Not Reliable" is shown when no default directory is set.
// Fails, with a sentence that names the file and the reason, when the target is unusable.
platform::Result<ConfigFileTarget> chooseConfigFile(unsigned card,
                                                    const std::optional<std::string> &explicitName,
                                                    ui::UiPort &ui);

}  // namespace kova::settings
