#include "tools/kovasetup/Directories.h"

#include <deque>
#include <filesystem>
#include <system_error>

#include "common/settings/ConfigFileName.h"
#include "common/settings/ConfigFileTarget.h"
#include "common/settings/KovaIni.h"
#include "common/settings/PathLimits.h"
#include "platform/Paths.h"

namespace kova::kovasetup {

namespace fs = std::filesystem;

using platform::Error;
using platform::Result;
using platform::Status;
using platform::winerror::kInvalidParameter;

namespace kini = settings::kovaini;

namespace {

constexpr unsigned kLastCard = 15;

// The default directory as the composition of a new entry's name will read it (trailing
// blanks and a trailing "/" dropped), made absolute; refused when that composition would not
// use it or its names would not fit this system.
Result<std::string> defaultDirectoryOf(const std::string &given) {
    const std::string absolute = settings::absolutePath(given);
    const settings::ComposedFileName composed =
        settings::composeConfigFileName(absolute, kLastCard);
    const std::string suffix = "/bsc_cfg." + std::to_string(kLastCard);
    if (!composed.reliable) {
        return Error{kInvalidParameter, "the default directory \"" + given +
                                            "\" cannot hold configuration files: name a folder "
                                            "other than the root"};
    }
    const std::string folder = composed.path.substr(0, composed.path.size() - suffix.size());
    if (settings::storedDiffers(folder)) {
        return Error{kInvalidParameter, "the default directory \"" + given +
                                            "\" would end in a blank, which kova.ini does not "
                                            "keep"};
    }
    if (Status fits = settings::checkPathFits(composed.path); !fits) {
        return Error{fits.error().code, "the default directory \"" + given +
                                            "\" cannot be used: " + fits.error().message};
    }
    return folder;
}

// Creates a folder and its missing parents; the levels it created, deepest first, so that a
// failed save can remove them again.
Result<std::vector<fs::path>> createFolder(const fs::path &folder) {
    std::vector<fs::path> created;
    std::error_code ec;
    for (fs::path level = folder; !level.empty() && !fs::exists(level, ec);
         level = level.parent_path()) {
        created.push_back(level);
        if (level == level.parent_path()) {
            break;
        }
    }
    if (!platform::paths::ensureDir(folder) || !fs::is_directory(folder, ec)) {
        return Error{platform::winerror::kAccessDenied,
                     "the default directory " + folder.string() + " cannot be created"};
    }
    return created;
}

void removeFolders(const std::vector<fs::path> &created) {
    std::error_code ec;
    for (const fs::path &level : created) {
        fs::remove(level, ec);  // only an empty folder is removed
    }
}

}  // namespace

Status writeDirectories(const Directories &directories, std::vector<std::string> &warnings) {
    // Every value is checked and composed first; then kova.ini is changed once, with all of
    // them, so a failure leaves it as it was.
    std::deque<std::string> texts;  // the values the entries point into; they never move
    std::vector<platform::profile::Entry> entries;
    std::optional<std::string> defaultDirectory;
    if (directories.defaultDirectory) {
        auto directory = defaultDirectoryOf(*directories.defaultDirectory);
        if (!directory) {
            return directory.error();
        }
        defaultDirectory = *directory;
        texts.push_back(*directory);
        entries.push_back({kini::kSectionTrevan, kini::kKeyDefaultDirectory, texts.back()});
    }
    const std::pair<const std::optional<std::string> *, std::string_view> codeFiles[] = {
        {&directories.code310, kini::kKeyCode310},
        {&directories.testCode310, kini::kKeyTestCode310},
        {&directories.code440, kini::kKeyCode440},
    };
    for (const auto &[file, key] : codeFiles) {
        if (!*file) {
            continue;
        }
        const std::string path = settings::absolutePath(**file);
        if (Status fits = settings::checkPathFits(path); !fits) {
            return Error{fits.error().code, std::string(key) + ": " + fits.error().message};
        }
        if (settings::storedDiffers(path)) {
            return Error{kInvalidParameter, std::string(key) + ": \"" + path +
                                                "\" ends in a blank, which kova.ini does not keep"};
        }
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) {
            warnings.push_back(std::string(key) + ": " + path + " is not a file (yet)");
        }
        texts.push_back(path);
        entries.push_back({kini::kSectionGalvor, key, texts.back()});
    }
    if (directories.timeoutSeconds) {
        texts.push_back(std::to_string(*directories.timeoutSeconds));
        entries.push_back({kini::kSectionVexa, kini::kKeyTimeout, texts.back()});
    }
    if (entries.empty()) {
        return {};
    }

    std::vector<fs::path> created;
    if (defaultDirectory) {
        auto made = createFolder(*defaultDirectory);
        if (!made) {
            return made.error();
        }
        created = std::move(*made);
    }
    if (Status written = kini::writeStrings(entries); !written) {
        removeFolders(created);
        return Error{written.error().code,
                     written.error().message + "; none of the values was changed"};
    }
    return {};
}

}  // namespace kova::kovasetup
