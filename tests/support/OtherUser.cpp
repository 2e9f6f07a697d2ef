/*
 * Runs a function in a forked child that has given up root, and passes its result back through the
 * exit status.
 */
#include "tests/support/OtherUser.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace kova::testsupport {

bool canActAsOtherUser() {
    return ::geteuid() == 0;
}

int runAsOtherUser(const std::function<int()> &fn) {
    return runAsOtherUserInGroup(kOtherUser, fn);
}

int runAsOtherUserInGroup(gid_t group, const std::function<int()> &fn) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // The groups change first, because after setuid() the process no longer has the right to
        // change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(kOtherUser) != 0) {
            ::_exit(100);
        }
        ::_exit(fn());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kova::testsupport
