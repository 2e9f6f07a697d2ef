#include "platform/NamedMutex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "tests/support/TempRoot.h"

namespace kova::platform {
namespace {

using testsupport::TempRoot;

// A child process that takes the named mutex, tells the parent through a pipe, and then
// holds it until it is killed.
class HoldingChild {
public:
    explicit HoldingChild(const std::string &name) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            auto mutex = NamedMutex::open(name);
            char held = mutex.ok() && mutex->wait(kInfiniteWait) == WaitResult::Acquired ? 'H' : 'F';
            (void)!::write(fds[1], &held, 1);
            for (;;) {
                ::pause();
            }
        }
        ::close(fds[1]);
        char answer = 0;
        EXPECT_EQ(::read(fds[0], &answer, 1), 1);
        EXPECT_EQ(answer, 'H');
        ::close(fds[0]);
    }
    ~HoldingChild() { kill(); }

    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

TEST(NamedMutex, LockFileIsReadOnlyUnderTheRunFolder) {
    TempRoot root;
    auto mutex = NamedMutex::open("ZEPH32zephcontrolmutex");
    ASSERT_TRUE(mutex.ok()) << mutex.error().message;
    struct stat info{};
    ASSERT_EQ(::stat(paths::mutexLockFile("ZEPH32zephcontrolmutex").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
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

}  // namespace
}  // namespace kova::platform
