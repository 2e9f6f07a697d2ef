#pragma once

// Forked processes and shared counters for the named-mutex tests.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <new>
#include <string>

#include "platform/MutexFile.h"
#include "platform/NamedMutex.h"

namespace kova::platform::testing {

// A child process that runs `body` and exits with its result. The parent reaps it with
// join(), or kills it (also when the object goes, so no child outlives a failed test).
class Forked {
public:
    explicit Forked(const std::function<int()> &body) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::_exit(body());
        }
    }
    ~Forked() { kill(); }
    Forked(const Forked &) = delete;
    Forked &operator=(const Forked &) = delete;

    pid_t pid() const { return pid_; }

    // The child's exit status; -1 when it did not exit normally.
    int join() {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) {
            return -1;
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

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

// A child process that takes the named mutex, tells the parent, and holds it until the
// parent lets it go (release(): it releases and exits 0) or kills it (it dies holding it).
class HoldingChild {
public:
    explicit HoldingChild(const std::string &name) {
        int held[2];
        int go[2];
        EXPECT_EQ(::pipe(held), 0);
        EXPECT_EQ(::pipe(go), 0);
        child_ = std::make_unique<Forked>([&] {
            ::close(held[0]);
            ::close(go[1]);
            auto mutex = NamedMutex::open(name);
            char took =
                mutex.ok() && mutex->wait(kInfiniteWait) == WaitResult::Acquired ? 'H' : 'F';
            (void)!::write(held[1], &took, 1);
            char order = 0;
            if (::read(go[0], &order, 1) != 1) {
                return 2;
            }
            return mutex->release() ? 0 : 1;
        });
        ::close(held[1]);
        ::close(go[0]);
        go_ = go[1];
        char answer = 0;
        EXPECT_EQ(::read(held[0], &answer, 1), 1);
        EXPECT_EQ(answer, 'H');
        ::close(held[0]);
    }
    ~HoldingChild() {
        kill();
        ::close(go_);
    }

    // Lets the child release the mutex; true when it did.
    bool release() {
        char order = 'r';
        return ::write(go_, &order, 1) == 1 && child_->join() == 0;
    }
    void kill() { child_->kill(); }

private:
    std::unique_ptr<Forked> child_;
    int go_ = -1;
};

// An object in memory shared with the processes forked after it was made.
template <class T>
class SharedMemory {
public:
    SharedMemory() {
        void *at =
            ::mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(at, MAP_FAILED);
        value_ = new (at) T();
    }
    ~SharedMemory() {
        value_->~T();
        ::munmap(value_, sizeof(T));
    }
    SharedMemory(const SharedMemory &) = delete;
    SharedMemory &operator=(const SharedMemory &) = delete;

    T *operator->() { return value_; }
    T &operator*() { return *value_; }

private:
    T *value_;
};

// How many threads are queued for or hold the named mutex, read from its shared file.
inline int queuedThreads(const std::string &name) {
    auto file = MutexFile::open(name);
    if (!file) {
        return -1;
    }
    int inUse = 0;
    for (const mutexfile::Slot &slot : (*file)->layout().slots) {
        inUse += slot.state.load() != mutexfile::kFree ? 1 : 0;
    }
    return inUse;
}

}  // namespace kova::platform::testing
