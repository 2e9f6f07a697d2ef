/*
 * Checks which user and which Linux capabilities a process is left with after dropPrivileges, and
 * that RawIoScope raises the raw I/O capability only for its own lifetime. A test body runs in a
 * forked child, which sets KOVA_USER, drops its privileges and compares its own capability sets
 * with what is expected. The result comes back as the child's exit code: 0 when all held,
 * otherwise a number that tells which check failed. Without root there is nothing to drop, so the
 * tests are skipped.
 */
#include "platform/Privileges.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "tests/support/OtherUser.h"
#include "tests/support/ProcessStatus.h"

namespace kova {
namespace {

// CAP_SYS_RAWIO is a bit number, while the sets in the process status are bit masks, hence the
// shift.
constexpr uint64_t kRawIo = uint64_t{1} << CAP_SYS_RAWIO;

// Runs fn in a forked child, so the privileges the test gives up are only the child's; the
// child's exit code is fn's answer (0 when all held).
int inChild(const std::function<int()> &fn) {
    pid_t child = ::fork();
    if (child == 0) {
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // An exit code lies between 0 and 255, so -1 for a child ended by a signal cannot be mistaken
    // for an answer of fn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 0 when the permitted and bounding sets of this process are `expected`, the effective set
// `effective`, and ambient and inheritable are empty; otherwise the number of the first set
// that differs.
int capabilitiesAre(uint64_t expected, uint64_t effective = 0) {
    const pid_t self = ::getpid();
    // Counts along with the checks: 1 CapPrm, 2 CapBnd, 3 CapEff, 4 CapInh, 5 CapAmb, 6
    // NoNewPrivs.
    int n = 1;
    for (const char *set : {"CapPrm", "CapBnd"}) {
        if (testsupport::statusField(self, set) != expected) {
            return n;
        }
        ++n;
    }
    if (testsupport::statusField(self, "CapEff") != effective) {
        return n;
    }
    ++n;
    for (const char *set : {"CapInh", "CapAmb"}) {
        if (testsupport::statusField(self, set) != uint64_t{0}) {
            return n;
        }
        ++n;
    }
    return testsupport::statusField(self, "NoNewPrivs") == uint64_t{1} ? 0 : n;
}

class Privileges : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to have privileges to drop";
        }
    }
};

TEST_F(Privileges, RootWithoutTheSystemUserKeepsOnlyRawIo) {
    EXPECT_EQ(inChild([] {
                  ::setenv("KOVA_USER", "kova-test-no-such-user", 1);
                  // Starts non-empty to prove that the call itself clears the name when no user
                  // was switched to.
                  std::string became = "unset";
                  if (!platform::dropPrivileges({.rawIo = true}, &became) || !became.empty() ||
                      ::getuid() != 0) {
                      return 10;
                  }
                  return capabilitiesAre(kRawIo);
              }),
              0);
}

TEST_F(Privileges, RawIoIsEffectiveOnlyWhileAScopeNeedsIt) {
    EXPECT_EQ(inChild([] {
                  ::setenv("KOVA_USER", "kova-test-no-such-user", 1);
                  if (!platform::dropPrivileges({.rawIo = true})) {
                      return 10;
                  }
                  {
                      platform::RawIoScope scope;
                      if (!scope.raised()) {
                          return 11;
                      }
                      // The offset keeps these answers apart from those of the last check: 23
                      // means the effective set was wrong inside the scope, 3 that it was wrong
                      // after it.
                      if (int differs = capabilitiesAre(kRawIo, kRawIo)) {
                          return 20 + differs;
                      }
                  }
                  return capabilitiesAre(kRawIo);
              }),
              0);
}

TEST_F(Privileges, NothingKeptLeavesNoCapabilityAtAll) {
    EXPECT_EQ(inChild([] {
                  ::setenv("KOVA_USER", "kova-test-no-such-user", 1);
                  if (!platform::dropPrivileges({.rawIo = false})) {
                      return 10;
                  }
                  return capabilitiesAre(0);
              }),
              0);
}

TEST_F(Privileges, RootBecomesTheSystemUserAndKeepsRawIo) {
    EXPECT_EQ(inChild([] {
                  ::setenv("KOVA_USER", "nobody", 1);
                  std::string became;
                  if (!platform::dropPrivileges({.rawIo = true}, &became) || became != "nobody") {
                      return 10;
                  }
                  // Real and effective user are both compared, since a changed effective user
                  // alone could be switched back.
                  if (::getuid() != testsupport::kOtherUser ||
                      ::geteuid() != testsupport::kOtherUser ||
                      ::getgid() != testsupport::kOtherUser) {
                      return 11;
                  }
                  // Becoming root again is no longer possible.
                  if (::setuid(0) == 0) {
                      return 12;
                  }
                  return capabilitiesAre(kRawIo);
              }),
              0);
}

TEST_F(Privileges, AProcessWithoutRawIoDoesNotGainIt) {
    EXPECT_EQ(inChild([] {
                  ::setenv("KOVA_USER", "kova-test-no-such-user", 1);
                  // The second call asks for a capability the first one gave up. It must still
                  // succeed, but without bringing the capability back.
                  if (!platform::dropPrivileges({.rawIo = false}) ||
                      !platform::dropPrivileges({.rawIo = true})) {
                      return 10;
                  }
                  platform::RawIoScope scope;
                  // The scope is still alive here, so the sets must be empty even while it asks
                  // for raw I/O.
                  return scope.raised() ? 11 : capabilitiesAre(0);
              }),
              0);
}

}  // namespace
}  // namespace kova
