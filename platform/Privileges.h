#pragma once

#include <string>

#include "platform/Result.h"

namespace kova::platform {

// What a privileged daemon keeps once it has opened everything it needs.
struct KeptPrivileges {
    // CAP_SYS_RAWIO, for a bus that keeps reaching ports by ioperm. It stays permitted but
    // is not effective: RawIoScope makes it effective for the one call that needs it.
    bool rawIo = false;
};

// Gives up every capability but the kept ones, from every set (permitted, effective,
// inheritable, ambient and the bounding set), and forbids gaining new ones through exec.
// Started as root, the process first becomes the system's user (KOVA_USER, default "kova")
// with that user's groups, when the user exists; the kept capabilities survive the change.
// A kept capability the process does not hold is not gained. becameUser receives the name
// of the user the process now runs as, empty when it stayed who it was.
Status dropPrivileges(const KeptPrivileges &kept, std::string *becameUser = nullptr);

// Makes CAP_SYS_RAWIO effective in the calling thread while the object lives, when the
// thread is permitted to have it, and gives it up again at the end (a thread that had it
// effective before keeps it).
class RawIoScope {
  public:
    RawIoScope();
    ~RawIoScope();
    RawIoScope(const RawIoScope &) = delete;
    RawIoScope &operator=(const RawIoScope &) = delete;

    // True when the capability is effective now.
    bool raised() const { return raised_; }

  private:
    bool raised_ = false;
    bool lowerAtEnd_ = false;
};

}  // namespace kova::platform
