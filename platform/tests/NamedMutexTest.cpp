#include "platform/NamedMutex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/tests/MutexTestProcesses.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace kova::platform {
namespace {

using testing::HoldingChild;
using testsupport::TempRoot;

// Root and the group share the file; other accounts cannot read or change the queue.
TEST(NamedMutex, SharedFileUnderTheRunFolderIsForOwnerAndGroup) {
    TempRoot root;
    auto mutex = NamedMutex::open("ZEPH32zephcontrolmutex");
    ASSERT_TRUE(mutex.ok()) << mutex.error().message;
    struct stat info{};
    ASSERT_EQ(::lstat(paths::mutexLockFile("ZEPH32zephcontrolmutex").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0660u);
}

TEST(NamedMutex, NamesThatAreNotPlainFileNamesAreRefused) {
    TempRoot root;
    for (const char *name : {"", ".", "..", "a/b", "../../etc/passwd"}) {
        EXPECT_FALSE(NamedMutex::open(name).ok()) << name;
    }
}

TEST(NamedMutex, RecursiveForTheOwningThread) {
    TempRoot root;
    auto mutex = NamedMutex::open("recursive");
    ASSERT_TRUE(mutex.ok());
    EXPECT_EQ(mutex->wait(0), WaitResult::Acquired);
    EXPECT_EQ(mutex->wait(0), WaitResult::Acquired);
    EXPECT_TRUE(mutex->release());
    // Still held once: another thread cannot take it.
    WaitResult other{};
    std::thread([&] { other = NamedMutex::open("recursive")->wait(20); }).join();
    EXPECT_EQ(other, WaitResult::TimedOut);
    EXPECT_TRUE(mutex->release());
    EXPECT_FALSE(mutex->release());
    std::thread([&] {
        auto again = NamedMutex::open("recursive");
        other = again->wait(0);
        again->release();
    }).join();
    EXPECT_EQ(other, WaitResult::Acquired);
}

TEST(NamedMutex, ReleaseByAThreadThatDoesNotOwnItFails) {
    TempRoot root;
    auto mutex = NamedMutex::open("owned");
    ASSERT_EQ(mutex->wait(0), WaitResult::Acquired);
    bool released = true;
    std::thread([&] { released = NamedMutex::open("owned")->release(); }).join();
    EXPECT_FALSE(released);
    EXPECT_TRUE(mutex->release());
}

TEST(NamedMutex, TimesOutWhileAnotherProcessHoldsIt) {
    TempRoot root;
    HoldingChild child("held-elsewhere");
    auto mutex = NamedMutex::open("held-elsewhere");
    ASSERT_TRUE(mutex.ok());
    // The manual clock makes the three-second wait pass without sleeping.
    ManualClock manual(0xFFFFF000u);  // close to the wrap of the tick count
    ScopedClock scoped(manual);
    EXPECT_EQ(mutex->wait(3000), WaitResult::TimedOut);
    uint32_t waited = manual.tickCount() - 0xFFFFF000u;
    EXPECT_GE(waited, 3000u);
    EXPECT_LT(waited, 3020u);
}

TEST(NamedMutex, DeadOwnersLockIsAcquired) {
    TempRoot root;
    HoldingChild child("abandoned");
    auto mutex = NamedMutex::open("abandoned");
    ASSERT_EQ(mutex->wait(0), WaitResult::TimedOut);
    child.kill();
    EXPECT_EQ(mutex->wait(2000), WaitResult::Acquired);
    EXPECT_TRUE(mutex->release());
}

TEST(NamedMutex, WaiterGetsItWhenTheHolderReleases) {
    TempRoot root;
    auto mutex = NamedMutex::open("handover");
    ASSERT_EQ(mutex->wait(0), WaitResult::Acquired);
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        auto mine = NamedMutex::open("handover");
        acquired = mine->wait(kInfiniteWait) == WaitResult::Acquired;
        mine->release();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(acquired.load());
    EXPECT_TRUE(mutex->release());
    waiter.join();
    EXPECT_TRUE(acquired.load());
}

// A thread that ends owning the mutex abandons it: the next thread acquires it, and a later
// thread of the process does not count as the owner of the abandoned mutex.
TEST(NamedMutex, ThreadThatEndsOwningItAbandonsIt) {
    TempRoot root;
    // Kept open so that the process's record of the owner outlives the owning thread.
    auto kept = NamedMutex::open("thread-ends");
    ASSERT_TRUE(kept.ok());
    std::thread([] {
        auto mutex = NamedMutex::open("thread-ends");
        ASSERT_EQ(mutex->wait(0), WaitResult::Acquired);
    }).join();
    for (int i = 0; i < 3; ++i) {
        bool released = true;
        WaitResult got{};
        std::thread([&] {
            auto mutex = NamedMutex::open("thread-ends");
            released = mutex->release();
            got = mutex->wait(kInfiniteWait);
            mutex->release();
        }).join();
        EXPECT_FALSE(released) << i;
        EXPECT_EQ(got, WaitResult::Acquired) << i;
    }
    EXPECT_EQ(testing::queuedThreads("thread-ends"), 0);
}

// A waiter already blocked when the owning process is killed is woken and acquires.
TEST(NamedMutex, BlockedWaiterAcquiresWhenTheOwnerIsKilled) {
    TempRoot root;
    HoldingChild child("killed-owner");
    WaitResult got{};
    std::thread waiter([&] {
        auto mutex = NamedMutex::open("killed-owner");
        got = mutex->wait(kInfiniteWait);
        mutex->release();
    });
    ASSERT_TRUE(testsupport::waitUntil([] { return testing::queuedThreads("killed-owner") == 2; },
                                       10000));
    child.kill();
    waiter.join();
    EXPECT_EQ(got, WaitResult::Acquired);
    EXPECT_EQ(testing::queuedThreads("killed-owner"), 0);
}

}  // namespace
}  // namespace kova::platform
