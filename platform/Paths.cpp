/*
 * Derives the system's paths by joining relative parts onto one root taken from the environment,
 * and creates the folders among them that callers ask for. With the root set to /srv/x,
 * deviceSocket("A") is /srv/x/run/kova/A. makeRunDir() does the work for the run folder and
 * returns the reason for a refusal; ensureRunDir() reduces that to a bool and errno.
 */
#include "platform/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/Environment.h"
#include "platform/SystemFolder.h"
#include "platform/SystemGroup.h"

namespace kova::platform::paths {

namespace fs = std::filesystem;

fs::path root() {
    auto value = env::get(env::kRoot);
    // An empty value counts as unset, because an empty root would turn the results into relative
    // paths that depend on the working directory.
    if (!value || value->empty()) {
        return fs::path("/");
    }
    return fs::path(*value);
}

fs::path profileDir() { return root() / "etc/kova"; }
fs::path registryFile() { return root() / "var/lib/kova/registry"; }
fs::path logDir() { return root() / "var/log/kova"; }
fs::path driverLogFile() { return logDir() / "kovalog.wri"; }
fs::path runDir() { return root() / "run/kova"; }
fs::path deviceSocket(const std::string &name) { return runDir() / name; }
fs::path machineDir() { return runDir() / "machine"; }
fs::path mutexLockFile(const std::string &name) { return runDir() / (name + ".lock"); }

bool ensureDir(const fs::path &dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Asks what is there now, since create_directories() also returns false for a folder that
    // already existed.
    return fs::is_directory(dir, ec);
}

Status makeRunDir() {
    fs::path dir = runDir();
    std::error_code ec;
    // Must be asked before the folder is made: only a folder that is new here gets its mode and
    // group set below.
    const bool existed = fs::exists(fs::symlink_status(dir, ec));
    if (Status made = ensureSystemFolder(dir); !made) {
        return made;
    }
    if (!existed) {
        ::chmod(dir.c_str(), 0755);
        // Ownership by the group is a convenience for its members; failing to set it
        // leaves the folder usable by its owner.
        giveToSystemGroup(dir);
    }
    return {};
}

bool ensureRunDir() {
    Status made = makeRunDir();
    if (!made && made.error().code == winerror::kAccessDenied) {
        errno = EACCES;  // for callers that say why from errno
    }
    return made.ok();
}

}  // namespace kova::platform::paths
