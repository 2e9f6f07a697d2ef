#pragma once

#include <sys/types.h>

#include <functional>

namespace kova::testsupport {

// The user a test plays "another user" with: nobody.
inline constexpr uid_t kOtherUser = 65534;

// True when the test runs as root and so can act as another user.
bool canActAsOtherUser();

// Runs fn in a forked child that has become kOtherUser (user and group) and returns fn's
// result as the child's exit code; -1 when the child did not end normally, 100 when it
// could not change its user.
int runAsOtherUser(const std::function<int()> &fn);
// The same with group as the child's only group.
int runAsOtherUserInGroup(gid_t group, const std::function<int()> &fn);

}  // namespace kova::testsupport
