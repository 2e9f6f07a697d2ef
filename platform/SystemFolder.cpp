#include "platform/SystemFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "platform/Environment.h"
#include "platform/Paths.h"

namespace kova::platform::paths {

namespace fs = std::filesystem;

namespace {

Error refused(const fs::path &folder, const std::string &why) {
    return Error{winerror::kAccessDenied,
                 "refusing to use " + folder.string() + ": " + why +
                     " (folders of the system must be the caller's or root's and writable by "
                     "nobody else)"};
}

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The rule of the header for one folder. A folder that is only passed through on the way
// (not the one used) may also be writable by everyone when it is sticky (as /tmp is): others
// may add names there but cannot move or replace the caller's or root's folders in it, and
// the next folder on the way is checked in turn.
Status checkFolder(const fs::path &folder, uid_t caller, bool passage) {
    struct stat info{};
    if (::lstat(folder.c_str(), &info) != 0) {
        return errnoError("cannot examine " + folder.string());
    }
    if (S_ISLNK(info.st_mode)) {
        return refused(folder, "it is a symbolic link, not a folder");
    }
    if (!S_ISDIR(info.st_mode)) {
        return refused(folder, "it is not a folder");
    }
    if (info.st_uid != caller && info.st_uid != 0) {
        return refused(folder, "it belongs to user " + std::to_string(info.st_uid));
    }
    const bool groupMayWrite = (info.st_mode & S_IWGRP) != 0 && info.st_gid != 0 &&
                               info.st_gid != ::getegid();
    const bool stickyPassage = passage && (info.st_mode & S_ISVTX) != 0;
    if (((info.st_mode & S_IWOTH) != 0 || groupMayWrite) && !stickyPassage) {
        return refused(folder, "other users may write to it (mode " + octal(info.st_mode) + ")");
    }
    return {};
}

}  // namespace

Status checkTrustedFolder(const fs::path &folder, uid_t caller) {
    return checkFolder(folder, caller, false);
}

bool isPrivateRoot() {
    auto value = env::get(env::kRoot);
    if (!value || value->empty()) {
        return false;
    }
    const fs::path rootPath = fs::path(*value).lexically_normal();
    if (rootPath == "/" || rootPath.relative_path().empty()) {
        return false;
    }
    struct stat info{};
    if (::lstat(rootPath.c_str(), &info) != 0 || info.st_uid != ::geteuid()) {
        return false;
    }
    // Owned by the caller, so checking it as trusted for the caller leaves only the kind
    // of file and who else may write.
    return checkTrustedFolder(rootPath, ::geteuid()).ok();
}

Status ensureSystemFolder(const fs::path &folder) {
    const uid_t caller = ::geteuid();
    const fs::path target = fs::absolute(folder).lexically_normal();
    const fs::path top = fs::absolute(root()).lexically_normal();
    const fs::path below = target.lexically_relative(top);
    const bool underRoot = !below.empty() && *below.begin() != "..";

    // Where checking starts: at the root when it is private (and the folder lies in it),
    // otherwise at "/".
    fs::path walked;
    std::vector<fs::path> toWalk;
    if (underRoot && !fs::exists(top)) {
        // A root named in KOVA_ROOT that does not exist yet is made by its first user, whose
        // own private root it then is.
        std::error_code ec;
        fs::create_directories(top, ec);
    }
    if (underRoot && isPrivateRoot()) {
        walked = top;
        toWalk.assign(below.begin(), below.end());
    } else {
        walked = target.root_path();
        if (Status topOk = checkFolder(walked, caller, walked != target); !topOk) {
            return topOk;
        }
        const fs::path all = target.relative_path();
        toWalk.assign(all.begin(), all.end());
    }
    for (const fs::path &part : toWalk) {
        if (part.empty() || part == ".") {
            continue;  // a trailing separator or "." adds no folder
        }
        walked /= part;
        if (::mkdir(walked.c_str(), 0755) != 0 && errno != EEXIST) {
            return errnoError("cannot create " + walked.string());
        }
        if (Status trusted = checkFolder(walked, caller, walked != target); !trusted) {
            return trusted;
        }
    }
    return {};
}

}  // namespace kova::platform::paths
