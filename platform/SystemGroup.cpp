/*
 * Resolves the configured group name to its id and hands files to that group, by path or by open
 * descriptor. Both forms look the group up anew on each call and leave the file untouched when
 * there is none.
 */
#include "platform/SystemGroup.h"

#include <grp.h>
#include <unistd.h>

#include <vector>

#include "platform/Environment.h"

namespace kova::platform {

std::optional<gid_t> systemGroup() {
    const std::string name = env::groupName();
    struct group entry {};
    struct group *found = nullptr;
    std::vector<char> buffer(4096);
    // getgrnam_r returns 0 with a null result when the name is unknown, so the return value alone
    // does not tell that a group was found.
    if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return std::nullopt;
    }
    return found->gr_gid;
}

void giveToSystemGroup(const std::filesystem::path &path) {
    if (std::optional<gid_t> group = systemGroup()) {
        (void)::chown(path.c_str(), static_cast<uid_t>(-1), *group);
    }
}

void giveToSystemGroup(int fd) {
    if (std::optional<gid_t> group = systemGroup()) {
        (void)::fchown(fd, static_cast<uid_t>(-1), *group);
    }
}

}  // namespace kova::platform
