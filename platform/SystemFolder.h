#pragma once

#include <sys/types.h>

#include <filesystem>

#include "platform/Result.h"

// Which folders of the system root a process may trust with its files. A program running as
// root writes its registry hive, profiles, pid files, sockets and logs into these folders; if
// another user could change what stands in one of them (plant a link, swap a socket), that
// user could make the program write elsewhere. So a folder of the system is used only when
// nobody but the caller (or root) can change it:
//
// - Its owner is the caller's effective user or root.
// - It is writable by nobody else: not by others, and not by its group unless that group is
//   root's or the caller's own.
// - It is a real folder, not a symbolic link to one.
//
// The rule holds for every folder from "/" down to the one used, except that a folder only
// passed through may be writable by everyone when it is sticky (as /tmp is): others can add
// names there but cannot move or replace what is not theirs.
//
// When the root is the caller's own private root, checking starts at the root and what lies
// above it is the caller's choice. The caller's own private root: KOVA_ROOT is set, is not
// "/", and names a real folder (not a link) owned by the caller's effective user and
// writable by nobody else. Tests and checks run in such a root.
namespace kova::platform::paths {

// True when the root in use is the caller's own private root (see above).
bool isPrivateRoot();

// Whether one existing folder passes the rule for the caller uid (see above). kAccessDenied
// with a sentence that names the folder and the reason when it does not.
Status checkTrustedFolder(const std::filesystem::path &folder, uid_t caller);

// Makes a folder of the system and its missing parents (mode 0755), checking every folder on
// the way by the rule above: an existing folder that fails it is refused, never used. A folder
// outside the root is checked from "/" down.
Status ensureSystemFolder(const std::filesystem::path &folder);

}  // namespace kova::platform::paths
