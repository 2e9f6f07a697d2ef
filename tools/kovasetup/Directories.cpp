#include "tools/kovasetup/Directories.h"

#include <filesystem>
#include <system_error>

#include "common/settings/KovaIni.h"
#include "platform/Paths.h"

namespace kova::kovasetup {

using platform::Error;
using platform::Status;

namespace kini = settings::kovaini;

namespace {

std::string absolutePath(const std::string &path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

}  // namespace

Status writeDirectories(const Directories &directories, std::vector<std::string> &warnings) {
    if (directories.defaultDirectory) {
        const std::string directory = absolutePath(*directories.defaultDirectory);
        if (!platform::paths::ensureDir(directory)) {
            return Error{platform::winerror::kAccessDenied,
                         "the default directory " + directory + " cannot be created"};
        }
        kini::writeString(kini::kSectionTrevan, kini::kKeyDefaultDirectory, directory);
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
        const std::string path = absolutePath(**file);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) {
            warnings.push_back(std::string(key) + ": " + path + " is not a file (yet)");
        }
        kini::writeString(kini::kSectionGalvor, key, path);
    }
    if (directories.timeoutSeconds) {
        kini::writeTimeoutSeconds(*directories.timeoutSeconds);
    }
    return {};
}

}  // namespace kova::kovasetup
