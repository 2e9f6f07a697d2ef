#pragma once

#include <string>

#include "platform/Result.h"

namespace kova::platform {

// What a privileged daemon keeps once it has opened everything it needs.
struct KeptPrivileges {
    // CAP_SYS_RAWIO, for a bus that keeps reaching ports by ioperm.
    bool rawIo = false;
};

// Gives up every capability but the kept ones, from every set (permitted, effective,
// inheritable, ambient and the bounding set), and forbids gaining new ones through exec.
// Started as root, the process first becomes the system's user (KOVA_USER, default "kova")
// with that user's groups, when the user exists; the kept capabilities survive the change.
// A kept capability the process does not hold is not gained. becameUser receives the name
// of the user the process now runs as, empty when it stayed who it was.
Status dropPrivileges(const KeptPrivileges &kept, std::string *becameUser = nullptr);

}  // namespace kova::platform
