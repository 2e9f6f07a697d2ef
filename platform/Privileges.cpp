/*
 * Cuts the process down to the capabilities it asks to keep, and raises the one that can be kept
 * for short stretches. dropPrivileges() works in a fixed order: note what is held, trim the
 * bounding set, change the user, replace the capability sets, forbid gains through exec. A failure
 * returns midway with the earlier steps already done. A kept capability ends up permitted but not
 * effective, and RawIoScope switches its effective flag on and off.
 */
#include "platform/Privileges.h"

#include <grp.h>
#include <pwd.h>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <vector>

#include "platform/Environment.h"

namespace kova::platform {

namespace {

// The capabilities the process holds now and is allowed to keep.
std::vector<cap_value_t> keptHeld(const KeptPrivileges &kept) {
    std::vector<cap_value_t> held;
    cap_t now = cap_get_proc();
    if (now == nullptr) {
        // When the capabilities cannot be read the list is empty, so nothing is kept.
        return held;
    }
    cap_flag_value_t permitted = CAP_CLEAR;
    // Only a capability that is already permitted is listed, because cap_set_proc() fails when
    // asked for a permitted one the process lacks.
    if (kept.rawIo && cap_get_flag(now, CAP_SYS_RAWIO, CAP_PERMITTED, &permitted) == 0 &&
        permitted == CAP_SET) {
        held.push_back(CAP_SYS_RAWIO);
    }
    cap_free(now);
    return held;
}

bool isKept(const std::vector<cap_value_t> &kept, cap_value_t value) {
    for (cap_value_t k : kept) {
        if (k == value) {
            return true;
        }
    }
    return false;
}

Status becomeSystemUser(std::string *becameUser) {
    const std::string name = env::userName();
    struct passwd entry {};
    struct passwd *found = nullptr;
    std::vector<char> buffer(4096);
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return {};  // no such user: stay root, with the capabilities cut down
    }
    // The groups are set before setuid(), which gives up the right to change them. Without
    // PR_SET_KEEPCAPS the change from root to another user would clear the permitted set, and the
    // kept capability with it.
    if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0 ||
        ::initgroups(found->pw_name, found->pw_gid) != 0 || ::setgid(found->pw_gid) != 0 ||
        ::setuid(found->pw_uid) != 0) {
        return errnoError("cannot become the user " + name);
    }
    ::prctl(PR_SET_KEEPCAPS, 0, 0, 0, 0);
    if (becameUser != nullptr) {
        *becameUser = name;
    }
    return {};
}

}  // namespace

Status dropPrivileges(const KeptPrivileges &kept, std::string *becameUser) {
    if (becameUser != nullptr) {
        becameUser->clear();
    }
    // Noted at the start, since the later steps need the list and it must reflect what was held
    // before the change of user.
    const std::vector<cap_value_t> keep = keptHeld(kept);
    // The bounding set first, while CAP_SETPCAP is still held; a process without it has
    // nothing there worth taking away from itself.
    const bool maySetBound = CAP_IS_SUPPORTED(CAP_SETPCAP) && [] {
        cap_t now = cap_get_proc();
        cap_flag_value_t value = CAP_CLEAR;
        bool held = now != nullptr && cap_get_flag(now, CAP_SETPCAP, CAP_EFFECTIVE, &value) == 0 &&
                    value == CAP_SET;
        cap_free(now);
        return held;
    }();
    if (maySetBound) {
        // cap_max_bits() is the number of capabilities the running kernel knows, so the loop also
        // covers those newer than the headers.
        for (cap_value_t value = 0; value < static_cast<cap_value_t>(cap_max_bits()); ++value) {
            if (!isKept(keep, value) && cap_drop_bound(value) != 0) {
                return errnoError("cannot drop capability " + std::to_string(value) +
                                  " from the bounding set");
            }
        }
    }
    if (::geteuid() == 0) {
        if (Status became = becomeSystemUser(becameUser); !became) {
            return became;
        }
    }
    // A fresh set has every flag clear. Only the permitted flag is set below, so a kept capability
    // leaves the effective and inheritable sets; with nothing kept, the empty set is applied as it
    // is.
    cap_t caps = cap_init();
    if (caps == nullptr) {
        return errnoError("cannot drop the capabilities");
    }
    if (!keep.empty()) {
        cap_set_flag(caps, CAP_PERMITTED, static_cast<int>(keep.size()), keep.data(), CAP_SET);
    }
    const int set = cap_set_proc(caps);
    cap_free(caps);
    if (set != 0) {
        return errnoError("cannot drop the capabilities");
    }
    (void)::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    // This cannot be undone and passes on through fork and exec, so set-user-ID programs and file
    // capabilities grant nothing afterwards.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return errnoError("cannot forbid new privileges");
    }
    return {};
}

namespace {

bool rawIoEffective() {
    cap_t caps = cap_get_proc();
    cap_flag_value_t effective = CAP_CLEAR;
    bool on = caps != nullptr &&
              cap_get_flag(caps, CAP_SYS_RAWIO, CAP_EFFECTIVE, &effective) == 0 &&
              effective == CAP_SET;
    cap_free(caps);
    return on;
}

bool setRawIoEffective(bool on) {
    cap_t caps = cap_get_proc();
    if (caps == nullptr) {
        return false;
    }
    const cap_value_t rawIo[] = {CAP_SYS_RAWIO};
    cap_flag_value_t permitted = CAP_CLEAR;
    // The chain stops at the first failure, so nothing is applied when the capability is not
    // permitted. Starting from the current state writes the other flags back unchanged.
    bool done = cap_get_flag(caps, CAP_SYS_RAWIO, CAP_PERMITTED, &permitted) == 0 &&
                permitted == CAP_SET &&
                cap_set_flag(caps, CAP_EFFECTIVE, 1, rawIo, on ? CAP_SET : CAP_CLEAR) == 0 &&
                cap_set_proc(caps) == 0;
    cap_free(caps);
    return done;
}

}  // namespace

RawIoScope::RawIoScope() {
    if (rawIoEffective()) {
        raised_ = true;  // already effective: left as it was at the end
        return;
    }
    raised_ = setRawIoEffective(true);
    // Only the scope that raised the capability lowers it. A scope nested in another finds it
    // effective, leaves lowerAtEnd_ false, and so does not take it away from the outer one.
    lowerAtEnd_ = raised_;
}

RawIoScope::~RawIoScope() {
    // Capabilities belong to a thread, so the object must be destroyed on the thread that created
    // it.
    if (lowerAtEnd_) {
        setRawIoEffective(false);
    }
}

}  // namespace kova::platform
