// The named mutex: a wait and a release with nobody else about, a nested wait by the owner,
// and hand-over under contention between threads of one process and with another process
// that takes the mutex in a tight loop. Each benchmark reports the time per wait and release.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>

#include "platform/NamedMutex.h"
#include "tests/support/TempRoot.h"

namespace {

using namespace kova;
using platform::kInfiniteWait;
using platform::NamedMutex;
using platform::WaitResult;

// A private root for the whole run, so that no benchmark touches the system's mutexes.
testsupport::TempRoot &root() {
    static testsupport::TempRoot instance;
    return instance;
}

NamedMutex openMutex(const char *name) {
    root();
    auto mutex = NamedMutex::open(name);
    if (!mutex) {
        std::abort();
    }
    return std::move(mutex.value());
}

void takeAndRelease(benchmark::State &state, NamedMutex &mutex) {
    for (auto _ : state) {
        if (mutex.wait(kInfiniteWait) != WaitResult::Acquired) {
            state.SkipWithError("wait failed");
            break;
        }
        mutex.release();
    }
}

void BM_Uncontended(benchmark::State &state) {
    NamedMutex mutex = openMutex("bench-alone");
    takeAndRelease(state, mutex);
}

void BM_NestedWaitByTheOwner(benchmark::State &state) {
    NamedMutex mutex = openMutex("bench-nested");
    mutex.wait(kInfiniteWait);
    takeAndRelease(state, mutex);
    mutex.release();
}

// Every thread of the benchmark takes and releases the same mutex.
void BM_ContendedThreads(benchmark::State &state) {
    NamedMutex mutex = openMutex("bench-threads");
    takeAndRelease(state, mutex);
}

// Another process takes and releases the mutex in a tight loop while this one does. The
// counter "other_per_round" is how many turns it had per turn of this one.
void BM_ContendedWithAnotherProcess(benchmark::State &state) {
    NamedMutex mutex = openMutex("bench-process");
    void *shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    auto *otherRounds = new (shared) std::atomic<long>(0);
    pid_t other = ::fork();
    if (other == 0) {
        for (;;) {
            mutex.wait(kInfiniteWait);
            otherRounds->fetch_add(1, std::memory_order_relaxed);
            mutex.release();
        }
    }
    const long before = otherRounds->load();
    takeAndRelease(state, mutex);
    const long during = otherRounds->load() - before;
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    state.counters["other_per_round"] =
        static_cast<double>(during) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    ::munmap(shared, sizeof(std::atomic<long>));
}

BENCHMARK(BM_Uncontended)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_NestedWaitByTheOwner)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ContendedThreads)
    ->Threads(2)
    ->Threads(4)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ContendedWithAnotherProcess)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
