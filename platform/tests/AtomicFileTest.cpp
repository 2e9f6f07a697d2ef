/*
 * Checks file locks and whole-file replacement against real files in a temporary root that each
 * test makes for itself. The lock tests cover the bounded wait, the file's mode, and what is
 * refused at the lock's place; the replacement tests cover leftover temporaries and symbolic
 * links. Cases that need a second user run only where the process can act as one, and are skipped
 * otherwise.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/Clock.h"
#include "platform/Profile.h"
#include "platform/Registry.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TempRoot.h"

namespace kova::platform {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempRoot;
using testsupport::writeFile;

// A process id that no process has any longer: a child that has ended and been reaped.
pid_t endedPid() {
    pid_t pid = ::fork();
    // The child leaves through _exit, so the exit handlers and unflushed output it inherited from
    // the test program do not run or appear twice. The parent's waitpid then matters as much: an
    // unreaped child is a zombie, and its id still counts as existing.
    if (pid == 0) {
        ::_exit(0);
    }
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// Time is a manual clock starting at 1000 that the test never moves, so the wait itself has to
// advance it.
TEST(FileLock, AWaitForALockHeldElsewhereEndsAtItsBoundWithAMessage) {
    TempRoot root;
    ManualClock manual(1000);
    ScopedClock scoped(manual);
    const fs::path lockFile = root / "hive.lock";
    auto held = FileLock::acquire(lockFile);  // another open file: another holder
    ASSERT_TRUE(held);

    auto second = FileLock::acquire(lockFile, 2500);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, winerror::kWaitTimeout);
    EXPECT_NE(second.error().message.find(lockFile.string()), std::string::npos);
    EXPECT_NE(second.error().message.find("2500 ms"), std::string::npos);
    // With a bound of 2500 the clock must end between 3500 and 3599: the wait neither gives up
    // early nor overruns by 100 ms or more.
    EXPECT_GE(manual.tickCount() - 1000u, 2500u);
    EXPECT_LT(manual.tickCount() - 1000u, 2600u);
}

TEST(FileLock, ALockFileIsPrivateToItsOwnerAndAnOldOneIsTightened) {
    TempRoot root;
    const fs::path fresh = root / "fresh.lock";
    const fs::path old = root / "old.lock";
    writeFile(old, "");
    ::chmod(old.c_str(), 0644);
    // The first file does not exist yet and the second starts as 0644, so creating and tightening
    // are both checked. The lock object is a temporary that is gone before lstat, so the lock file
    // has to outlast it.
    for (const fs::path &file : {fresh, old}) {
        SCOPED_TRACE(file.string());
        ASSERT_TRUE(FileLock::acquire(file));
        struct stat info{};
        ASSERT_EQ(::lstat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
}

// What may stand at a lock file's place: each is refused without being followed or opened
// for long, and the file a link points to is neither made nor changed.
TEST(FileLock, WhatIsNotTheCallersOwnLockFileIsRefused) {
    TempRoot root;
    const fs::path victim = root / "victim";
    const fs::path absent = root / "absent";
    writeFile(victim, "precious");
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> plant;
        // Giving a file to another user takes root, so this case is passed over without it while
        // the others still run.
        bool needsRoot;
    };
    const Case cases[] = {
        {"a link to a file", [&](const fs::path &p) { fs::create_symlink(victim, p); }, false},
        {"a link to nothing", [&](const fs::path &p) { fs::create_symlink(absent, p); }, false},
        {"a FIFO", [](const fs::path &p) { ::mkfifo(p.c_str(), 0600); }, false},
        {"another user's file",
         [](const fs::path &p) {
             writeFile(p, "");
             ::chown(p.c_str(), testsupport::kOtherUser, testsupport::kOtherUser);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !testsupport::canActAsOtherUser()) {
            continue;
        }
        const fs::path lockFile = root / "planted.lock";
        // Removing a link deletes the link and not its target, so the victim survives from one
        // case to the next.
        fs::remove(lockFile);
        c.plant(lockFile);
        auto lock = FileLock::acquire(lockFile);
        ASSERT_FALSE(lock);
        EXPECT_EQ(lock.error().code, winerror::kAccessDenied);
        EXPECT_NE(lock.error().message.find(lockFile.string()), std::string::npos);
        EXPECT_EQ(readFile(victim), "precious");
        // Opening a dangling link with creation allowed would make the file it points to; its
        // absence shows that the link was not followed.
        EXPECT_FALSE(fs::exists(absent));
    }
}

// Another user cannot open root's lock files, so cannot hold them while root waits.
TEST(FileLock, AnotherUserCannotTakeRootsSettingsLocks) {
    if (!testsupport::canActAsOtherUser()) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    TempRoot root;
    ::chmod(root.path().c_str(), 0755);  // let the other user reach the files
    Registry registry;
    // The two writes are here to bring the lock files into being; the loop below needs them to
    // exist.
    ASSERT_TRUE(registry.writeValue("A", "v", uint32_t{1}));
    ASSERT_TRUE(profile::writeString("s", "k", "1", "kova.ini").ok());
    const fs::path locks[] = {registry.lockFile(), root / "etc/kova/.kova.ini.lock"};
    for (const fs::path &lockFile : locks) {
        SCOPED_TRACE(lockFile.string());
        ASSERT_TRUE(fs::exists(lockFile));
        // The result is 1 only if the other user both opens the file and gets the lock without
        // waiting; a failure at either step gives 0.
        int held = testsupport::runAsOtherUser([&] {
            int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
            return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
        });
        EXPECT_EQ(held, 0) << "the other user could take the lock";
    }
    EXPECT_TRUE(registry.writeValue("A", "v", uint32_t{2}));
}

// Three temporaries differ in one respect each: an ended writer of this file, a live writer of
// this file, and an ended writer of another file. Only the first may go.
TEST(ReplaceFileContent, TemporariesOfEndedWritersAreRemovedOnTheNextSave) {
    TempRoot root;
    const fs::path file = root / "bsc_cfg.0";
    const std::string prefix = temporaryPrefix(file);
    const fs::path stale = root / (prefix + std::to_string(endedPid()) + "-k9Xq2a");
    // The parent process is certainly alive and is not the process doing the save, so it stands
    // for another writer still at work.
    const fs::path working = root / (prefix + std::to_string(::getppid()) + "-Ab3dEf");
    const fs::path otherFile = root / (temporaryPrefix(root / "bsc_cfg.1") +
                                       std::to_string(endedPid()) + "-Zz0011");
    for (const fs::path &temp : {stale, working, otherFile}) {
        writeFile(temp, "half written");
    }
    ASSERT_TRUE(replaceFileContent(file, "new"));
    EXPECT_EQ(readFile(file), "new");
    EXPECT_FALSE(fs::exists(stale)) << "a killed writer's temporary stays";
    EXPECT_TRUE(fs::exists(working)) << "a live writer's temporary was taken away";
    EXPECT_TRUE(fs::exists(otherFile)) << "another file's temporary was taken away";
    size_t entries = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(root.path())) {
        ++entries;
    }
    // The count also shows that the save left no temporary of its own behind.
    EXPECT_EQ(entries, 3u);  // the file, the live writer's and the other file's temporaries
}

TEST(ReplaceFileContent, LinksAreFollowedOnlyWhenTheCallerOrRootOwnsThem) {
    TempRoot root;
    const fs::path target = root / "real.ini";
    const fs::path link = root / "link.ini";
    writeFile(target, "old");
    fs::create_symlink(target, link);
    ASSERT_TRUE(replaceFileContent(link, "mine"));
    EXPECT_EQ(readFile(target), "mine");
    // The new content went to the target and the link is still a link, so the replacement was not
    // put in the link's place.
    EXPECT_TRUE(fs::is_symlink(link));

    // The skip comes after the first half, so following one's own link is checked even without
    // root.
    if (!testsupport::canActAsOtherUser()) {
        GTEST_SKIP() << "needs root to give a link to another user";
    }
    // lchown changes the owner of the link itself; chown would follow it and give away the target
    // instead.
    ASSERT_EQ(::lchown(link.c_str(), testsupport::kOtherUser, testsupport::kOtherUser), 0);
    Status written = replaceFileContent(link, "redirected");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, winerror::kAccessDenied);
    EXPECT_NE(written.error().message.find("symbolic link of user 65534"), std::string::npos)
        << written.error().message;
    // The content is still that of the first save, so the refusal came before the target was
    // touched.
    EXPECT_EQ(readFile(target), "mine");
}

}  // namespace
}  // namespace kova::platform
