/*
 * Checks that the registry's hive file survives several processes writing to it, and writers that
 * are killed halfway. Writers are real forked processes, each with its own Registry, so they share
 * nothing but the hive and its lock on disk. The parent waits for them and then reads the hive
 * through a Registry of its own.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "platform/Registry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace kova::platform {
namespace {

using testsupport::TempRoot;

constexpr std::string_view kKey = "SYSTEM\\CurrentControlSet\\Services\\KOVA\\Parameters";

// The writer's number is part of the name, so writers never overwrite each other and the number of
// values shows whether any was lost.
std::string valueName(int writer, int index) {
    return "w" + std::to_string(writer) + "_" + std::to_string(index);
}

// A child process that writes count values of its own, then ends with 0 (or 1 at the first
// failure). It only returns in the parent.
pid_t startWriter(int writer, int count) {
    pid_t pid = ::fork();
    if (pid == 0) {
        Registry registry;
        for (int i = 0; i < count; ++i) {
            // The data tells writer and index apart: writer 2 at index 5 stores 200005, so a
            // mixed-up value is noticed too.
            uint32_t data = static_cast<uint32_t>(writer * 100000 + i);
            if (!registry.writeValue(kKey, valueName(writer, i), data)) {
                ::_exit(1);
            }
        }
        ::_exit(0);
    }
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    // A signal may interrupt the wait before the child has ended, when status is not yet filled
    // in, so it is repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RegistryConcurrencyTest, TwoProcessesWritingAtOnceLoseNothing) {
    TempRoot root;
    constexpr int kCount = 100;
    pid_t first = startWriter(1, kCount);
    pid_t second = startWriter(2, kCount);
    ASSERT_EQ(waitFor(first), 0);
    ASSERT_EQ(waitFor(second), 0);

    Registry registry;
    auto values = registry.values(kKey);
    ASSERT_TRUE(values) << values.error().message;
    EXPECT_EQ(values->size(), 2u * kCount);
    for (int writer : {1, 2}) {
        for (int i = 0; i < kCount; ++i) {
            auto read = registry.readValue(kKey, valueName(writer, i));
            ASSERT_TRUE(read) << valueName(writer, i) << " was lost";
            EXPECT_EQ(std::get<uint32_t>(*read), static_cast<uint32_t>(writer * 100000 + i));
        }
    }
}

size_t valueCount(const Registry &registry) {
    auto values = registry.values(kKey);
    // An error counts as no values, so the polling in the test simply goes on until a first write
    // is there.
    return values ? values->size() : 0;
}

TEST(RegistryConcurrencyTest, WritersKilledMidWriteNeverLeaveABrokenHive) {
    TempRoot root;
    Registry registry;
    // The fixed seed gives the same delays in every run, though the point a writer has reached
    // still varies.
    std::mt19937 random(20261216);
    size_t lastCount = 0;
    for (int round = 0; round < 30; ++round) {
        pid_t writer = startWriter(round, 100000);
        // Once the writer is under way, it is killed at a random moment of its writing.
        ASSERT_TRUE(testsupport::waitUntil([&] { return valueCount(registry) > lastCount; }, 10000))
            << "round " << round;
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 10000));
        ::kill(writer, SIGKILL);
        // The writer must be gone before the values are counted.
        waitFor(writer);

        auto values = registry.values(kKey);
        ASSERT_TRUE(values) << "round " << round << ": " << values.error().message;
        // Every completed write stays, and the next writer finds the lock free.
        EXPECT_GT(values->size(), lastCount) << "round " << round;
        lastCount = values->size();
    }
    // The last killed writer had no successor in the loop, so this write shows that the hive can
    // still be changed after it.
    ASSERT_TRUE(registry.writeValue(kKey, "after", uint32_t{1}));
    EXPECT_TRUE(registry.readValue(kKey, "after"));
}

}  // namespace
}  // namespace kova::platform
