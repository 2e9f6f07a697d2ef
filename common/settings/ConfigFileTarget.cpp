/*
 * Decides which file a card's configuration goes to, trying an explicit name, then the stored
 * entry, then a name composed from the default directory. Each candidate is made absolute before
 * it is checked. An unusable explicit or composed name ends in an error, while an unusable entry
 * just leads on to the composed name.
 */
#include "common/settings/ConfigFileTarget.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "common/settings/ConfigFileName.h"
#include "common/settings/KovaIni.h"
#include "common/settings/PathLimits.h"

namespace kova::settings {

namespace fs = std::filesystem;

using platform::Error;
using platform::Result;
using platform::Status;
using platform::winerror::kAccessDenied;
using platform::winerror::kFileNotFound;
using platform::winerror::kInvalidName;

namespace kini = settings::kovaini;

std::string absolutePath(const std::string &path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    // The normal form is worked out from the text alone, so ".." is folded without looking at
    // symbolic links. From /home/a, "./bsc_cfg.2" becomes "/home/a/bsc_cfg.2". If the current
    // folder can't be found, the path comes back unchanged.
    return ec ? path : absolute.lexically_normal().string();
}

bool storedDiffers(std::string_view value) {
    // The empty test comes first because front() and back() need at least one character.
    return !value.empty() && (value.front() == ' ' || value.front() == '\t' ||
                              value.back() == ' ' || value.back() == '\t');
}

Status checkConfigFileTarget(const std::string &path) {
    if (Status fits = settings::checkPathFits(path); !fits) {
        return fits;
    }
    // A name such as "/cfg/a " would be read back from kova.ini as "/cfg/a", and the entry would
    // then name a different file from the one written.
    if (storedDiffers(path)) {
        return Error{kInvalidName,
                     "\"" + path + "\" begins or ends in a blank, which kova.ini does not keep"};
    }
    const fs::path file(path);
    // A path ending in "/" has no file name and is refused here.
    if (!file.is_absolute() || !file.has_filename()) {
        return Error{kInvalidName, "\"" + path + "\" does not name a file"};
    }
    std::error_code ec;
    const fs::path folder = file.parent_path();
    if (!fs::is_directory(folder, ec)) {
        return Error{kFileNotFound, "its folder " + folder.string() + " does not exist"};
    }
    const fs::file_status status = fs::status(file, ec);
    // A file that does not exist yet passes, since saving may create it; an existing folder or
    // device does not.
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        return Error{kAccessDenied, path + " is a folder or another kind of file, not a file"};
    }
    // Write permission is asked of the folder, for the process's real user; the mode of an
    // existing file is not examined.
    if (::access(folder.c_str(), W_OK) != 0) {
        return Error{kAccessDenied, "its folder " + folder.string() + " is not writable"};
    }
    return {};
}

namespace {

Error unusable(unsigned card, const std::string &path, const std::string &why,
               const Error &reason) {
    return Error{reason.code, "card " + std::to_string(card) + ": the configuration file " + path +
                                  " cannot be used" + why + ": " + reason.message};
}

// The entry's file when it names one that can be used as it is.
std::optional<std::string> usableEntry(const std::string &entry) {
    if (entry.empty()) {
        return std::nullopt;
    }
    const std::string path = absolutePath(entry);
    std::error_code ec;
    // An absolute entry may name a file still to be created. A relative one depends on the current
    // folder, so it counts only if a regular file is found there.
    if (fs::path(entry).is_absolute() ? checkConfigFileTarget(path).ok()
                                      : fs::is_regular_file(path, ec)) {
        return path;
    }
    return std::nullopt;
}

}  // namespace

Result<ConfigFileTarget> chooseConfigFile(unsigned card,
                                          const std::optional<std::string> &explicitName,
                                          ui::UiPort &ui) {
    ConfigFileTarget target;
    // Read before any branch, because entryChanges() compares the final path with this raw text. A
    // relative entry "bsc_cfg.2" that is kept therefore still counts as a change, to its absolute
    // form.
    target.previousEntry = kini::readConfigFileName(card);
    target.newEntry = target.previousEntry.empty();
    if (explicitName) {
        target.path = absolutePath(*explicitName);
        if (Status usable = checkConfigFileTarget(target.path); !usable) {
            return unusable(card, target.path, "", usable.error());
        }
        return target;
    }
    if (auto entry = usableEntry(target.previousEntry)) {
        target.path = *entry;
        return target;
    }
    // Reached with a non-empty entry only when that entry was unusable; an empty one is new, not
    // replaced.
    target.replacedEntry = !target.newEntry;
    const settings::ComposedFileName composed =
        settings::composeConfigFileName(kini::readDefaultDirectory(), card);
    if (!composed.reliable) {
        ui.messageBox(settings::kPathnameNotReliableCaption, settings::kPathnameNotReliableText,
                      ui::Buttons::Ok, ui::Icon::Stop);
    }
    target.path = absolutePath(composed.path);
    if (Status usable = checkConfigFileTarget(target.path); !usable) {
        return unusable(card, target.path,
                        " (composed from the default directory; set the default directory or "
                        "name the configuration file)",
                        usable.error());
    }
    return target;
}

}  // namespace kova::settings
