// Who may use kovasim's machine: root and the members of the system's group.

#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "hw/SimClientBus.h"
#include "platform/Paths.h"
#include "tests/support/OtherUser.h"
#include "tests/support/RunningSystem.h"

namespace kova {
namespace {

TEST(MachineAccess, OnlyRootAndTheSystemGroupReachTheMachine) {
    struct group *users = ::getgrnam("users");
    if (!testsupport::canActAsOtherUser() || users == nullptr) {
        GTEST_SKIP() << "needs root and the group \"users\"";
    }
    // Tests run as root, so the group of kovasim's files comes from KOVA_GROUP; it is set before
    // the machine starts because a child process gets its environment at start.
    const gid_t members = users->gr_gid;
    ::setenv("KOVA_GROUP", "users", 1);
    testsupport::TempRoot root;
    ::chmod(root.path().c_str(), 0755);
    testsupport::RunningSystem system(
        root, "[card.a]\nmodel = T380\nio_port = 0x360\nwindow = 0xD0000\n");
    const auto dir = platform::paths::machineDir();
    for (const auto &file : {hw::machineSocket(dir), hw::machineMemory(dir)}) {
        // The mask 07777 takes in the set-id and sticky bits too, so 0660 means read and write for
        // owner and group and nothing else.
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
        EXPECT_EQ(info.st_mode & 07777, 0660u) << file;
        EXPECT_EQ(info.st_gid, members) << file;
    }
    // The result tells where access ended: 2 when no connection was made, 3 when the connection
    // stood but the port read failed, 0 when both worked. The outsider must get 2, not 3.
    auto attach = [&] {
        auto bus = hw::connectSimBus(dir);
        if (bus.ok()) {
            return (*bus)->portRead(0x360).ok() ? 0 : 3;
        }
        return 2;
    };
    EXPECT_EQ(testsupport::runAsOtherUserInGroup(members, attach), 0);
    EXPECT_EQ(testsupport::runAsOtherUser(attach), 2);
    ::unsetenv("KOVA_GROUP");
}

}  // namespace
}  // namespace kova
