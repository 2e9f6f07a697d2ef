// The named mutex across processes: hand-over in order of arrival, progress for every process
// while one re-acquires in a tight loop, dead and timed-out waiters leaving the queue, and
// several processes opening a new name at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/NamedMutex.h"
#include "platform/Paths.h"
#include "platform/tests/MutexTestProcesses.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace kova::platform {
namespace {

using testing::Forked;
using testing::HoldingChild;
using testing::queuedThreads;
using testing::SharedMemory;
using testsupport::TempRoot;
using testsupport::waitUntil;

constexpr int kQueueWaitMs = 10000;

bool queueReaches(const std::string &name, int threads) {
    return waitUntil([&] { return queuedThreads(name) == threads; }, kQueueWaitMs);
}

// The order in which processes held the mutex, written only while holding it.
struct OrderLog {
    int count = 0;
    int who[16] = {};
    void add(int id) { who[count++] = id; }
};

// Takes the mutex, notes `id` in the log and releases: the body of a queued child.
int takeAndLog(const std::string &name, OrderLog *log, int id) {
    auto mutex = NamedMutex::open(name);
    if (!mutex || mutex->wait(kInfiniteWait) != WaitResult::Acquired) {
        return 1;
    }
    log->add(id);
    return mutex->release() ? 0 : 1;
}

TEST(NamedMutexQueue, WaitersAreServedInOrderOfArrival) {
    TempRoot root;
    SharedMemory<OrderLog> log;
    HoldingChild holder("arrival");
    std::vector<std::unique_ptr<Forked>> waiters;
    for (int i = 0; i < 5; ++i) {
        waiters.push_back(
            std::make_unique<Forked>([&] { return takeAndLog("arrival", &*log, i); }));
        ASSERT_TRUE(queueReaches("arrival", i + 2)) << i;
    }
    ASSERT_TRUE(holder.release());
    for (auto &waiter : waiters) {
        EXPECT_EQ(waiter->join(), 0);
    }
    ASSERT_EQ(log->count, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(log->who[i], i);
    }
    EXPECT_EQ(queuedThreads("arrival"), 0);
}

// What the looping processes share: their progress and a check of exclusion.
struct Progress {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> failedWaits{0};
    std::atomic<int> finished{0};
    std::atomic<int> hogRounds{0};
    std::atomic<int> rounds[3] = {};
    std::atomic<int> taken{0};
};

// One turn with the mutex held: a short exchange, as a library call makes.
void exchange(Progress &progress) {
    if (progress.inside.fetch_add(1) != 0) {
        progress.overlaps.fetch_add(1);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    progress.inside.fetch_sub(1);
}

// Three processes take the mutex 20 times each while a fourth re-takes it in a tight loop
// until they are done. Handed over in order, they finish within a few dozen of its rounds;
// a mutex that lets the looping process win every race starves them until it gives up.
TEST(NamedMutexQueue, EveryProcessProgressesWhileOneReacquiresInATightLoop) {
    constexpr int kRounds = 20;
    constexpr int kHogLimit = 20000;
    TempRoot root;
    SharedMemory<Progress> progress;
    Forked hog([&] {
        auto mutex = NamedMutex::open("tight-loop");
        while (progress->finished.load() < 3 && progress->hogRounds.load() < kHogLimit) {
            if (mutex->wait(kQueueWaitMs) != WaitResult::Acquired) {
                progress->failedWaits.fetch_add(1);
                continue;
            }
            exchange(*progress);
            progress->hogRounds.fetch_add(1);
            mutex->release();
        }
        return 0;
    });
    std::vector<std::unique_ptr<Forked>> others;
    for (int id = 0; id < 3; ++id) {
        others.push_back(std::make_unique<Forked>([&] {
            auto mutex = NamedMutex::open("tight-loop");
            for (int round = 0; round < kRounds; ++round) {
                if (mutex->wait(kQueueWaitMs) != WaitResult::Acquired) {
                    progress->failedWaits.fetch_add(1);
                    continue;
                }
                exchange(*progress);
                progress->rounds[id].fetch_add(1);
                mutex->release();
            }
            progress->finished.fetch_add(1);
            return 0;
        }));
    }
    for (auto &other : others) {
        EXPECT_EQ(other->join(), 0);
    }
    EXPECT_EQ(hog.join(), 0);
    EXPECT_EQ(progress->failedWaits.load(), 0);
    EXPECT_EQ(progress->overlaps.load(), 0);
    for (int id = 0; id < 3; ++id) {
        EXPECT_EQ(progress->rounds[id].load(), kRounds) << id;
    }
    EXPECT_GT(progress->hogRounds.load(), 0);
    EXPECT_LT(progress->hogRounds.load(), kHogLimit) << "the looping process kept the mutex";
}

// A waiter killed while queued: the thread behind it, or the next to come, steps past it.
TEST(NamedMutexQueue, KilledWaiterDoesNotHoldUpTheQueue) {
    for (bool waiterBehind : {true, false}) {
        SCOPED_TRACE(waiterBehind ? "a waiter behind it" : "last in the queue");
        TempRoot root;
        SharedMemory<OrderLog> log;
        HoldingChild holder("killed-waiter");
        Forked victim([&] { return takeAndLog("killed-waiter", &*log, 1); });
        ASSERT_TRUE(queueReaches("killed-waiter", 2));
        std::unique_ptr<Forked> behind;
        if (waiterBehind) {
            behind =
                std::make_unique<Forked>([&] { return takeAndLog("killed-waiter", &*log, 2); });
            ASSERT_TRUE(queueReaches("killed-waiter", 3));
        }
        victim.kill();
        ASSERT_TRUE(holder.release());
        if (behind) {
            EXPECT_EQ(behind->join(), 0);
            EXPECT_EQ(log->count, 1);
        }
        // Nobody holds it now: it is taken without waiting, past any dead place.
        auto mutex = NamedMutex::open("killed-waiter");
        EXPECT_EQ(mutex->wait(0), WaitResult::Acquired);
        EXPECT_TRUE(mutex->release());
        EXPECT_EQ(queuedThreads("killed-waiter"), 0);
    }
}

// A clock whose timed waits end when the test says so: the wait blocks in kernelDeadline
// until a byte arrives on `fd`, and then the time is up.
class GatedClock : public ManualClock {
public:
    explicit GatedClock(int fd) : fd_(fd) {}
    timespec kernelDeadline(uint32_t milliseconds) override {
        char order = 0;
        (void)!::read(fd_, &order, 1);
        advance(milliseconds);
        return monotonicNow();
    }

private:
    int fd_;
};

// A waiter whose time runs out while another waits behind it leaves its place; the one behind
// is served first, and the one that timed out succeeds with a later wait.
TEST(NamedMutexQueue, WaiterThatTimesOutLeavesItsPlaceAndLaterSucceeds) {
    TempRoot root;
    SharedMemory<OrderLog> log;
    int timeUp[2];
    int timedOut[2];
    int again[2];
    ASSERT_EQ(::pipe(timeUp), 0);
    ASSERT_EQ(::pipe(timedOut), 0);
    ASSERT_EQ(::pipe(again), 0);
    HoldingChild holder("times-out");
    Forked first([&] {
        auto mutex = NamedMutex::open("times-out");
        WaitResult result;
        {
            GatedClock clock(timeUp[0]);
            ScopedClock scoped(clock);
            result = mutex->wait(3000);
        }
        char told = result == WaitResult::TimedOut ? 'T' : 'F';
        (void)!::write(timedOut[1], &told, 1);
        (void)!::read(again[0], &told, 1);
        return takeAndLog("times-out", &*log, 1);
    });
    ASSERT_TRUE(queueReaches("times-out", 2));
    Forked second([&] { return takeAndLog("times-out", &*log, 2); });
    ASSERT_TRUE(queueReaches("times-out", 3));
    char order = 'x';
    ASSERT_EQ(::write(timeUp[1], &order, 1), 1);
    ASSERT_EQ(::read(timedOut[0], &order, 1), 1);
    EXPECT_EQ(order, 'T');
    EXPECT_TRUE(queueReaches("times-out", 2));  // the holder and the second
    EXPECT_EQ(log->count, 0);
    ASSERT_EQ(::write(again[1], &order, 1), 1);
    ASSERT_TRUE(queueReaches("times-out", 3));
    ASSERT_TRUE(holder.release());
    EXPECT_EQ(second.join(), 0);
    EXPECT_EQ(first.join(), 0);
    ASSERT_EQ(log->count, 2);
    EXPECT_EQ(log->who[0], 2);
    EXPECT_EQ(log->who[1], 1);
    for (int fd : {timeUp[0], timeUp[1], timedOut[0], timedOut[1], again[0], again[1]}) {
        ::close(fd);
    }
}

TEST(NamedMutexQueue, RecursiveOwnershipHoldsOffOtherProcessesUntilTheLastRelease) {
    TempRoot root;
    auto mutex = NamedMutex::open("recursive-across");
    ASSERT_EQ(mutex->wait(0), WaitResult::Acquired);
    ASSERT_EQ(mutex->wait(0), WaitResult::Acquired);
    auto otherProcessWaits = [] {
        Forked other([] {
            auto mine = NamedMutex::open("recursive-across");
            return static_cast<int>(mine->wait(0));
        });
        return static_cast<WaitResult>(other.join());
    };
    EXPECT_EQ(otherProcessWaits(), WaitResult::TimedOut);
    EXPECT_TRUE(mutex->release());
    EXPECT_EQ(otherProcessWaits(), WaitResult::TimedOut);
    EXPECT_TRUE(mutex->release());
    EXPECT_EQ(otherProcessWaits(), WaitResult::Acquired);
}

// Processes that open a new name at the same moment all share one file: one of them makes it,
// the others map it, and they exclude each other.
TEST(NamedMutexQueue, ProcessesOpeningANewNameAtOnceShareOneMutex) {
    constexpr int kProcesses = 6;
    constexpr int kRounds = 200;
    TempRoot root;
    ASSERT_TRUE(paths::ensureRunDir());
    SharedMemory<Progress> progress;
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<std::unique_ptr<Forked>> children;
    for (int i = 0; i < kProcesses; ++i) {
        children.push_back(std::make_unique<Forked>([&] {
            ::close(start[1]);
            char none = 0;
            (void)!::read(start[0], &none, 1);  // all go when the pipe closes
            auto mutex = NamedMutex::open("first-open");
            if (!mutex) {
                return 3;
            }
            for (int round = 0; round < kRounds; ++round) {
                if (mutex->wait(kInfiniteWait) != WaitResult::Acquired) {
                    return 4;
                }
                if (progress->inside.fetch_add(1) != 0) {
                    progress->overlaps.fetch_add(1);
                }
                std::this_thread::yield();
                progress->inside.fetch_sub(1);
                progress->taken.fetch_add(1);
                mutex->release();
            }
            return 0;
        }));
    }
    ::close(start[0]);
    ::close(start[1]);
    for (auto &child : children) {
        EXPECT_EQ(child->join(), 0);
    }
    EXPECT_EQ(progress->overlaps.load(), 0);
    EXPECT_EQ(progress->taken.load(), kProcesses * kRounds);
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(paths::runDir())) {
        files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{"first-open.lock"});
}

}  // namespace
}  // namespace kova::platform
