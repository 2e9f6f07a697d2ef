#include "sim/ProcessorThread.h"

#include <sys/prctl.h>

#include <algorithm>

namespace kova::sim {

namespace {
// The longest sleep without a reason to wake; it bounds how late a stop is noticed should a
// wake-up be lost.
constexpr uint64_t kIdleUs = 200000;
}  // namespace

ProcessorThread::ProcessorThread(Machine &machine)
    : machine_(machine), thread_([this] { run(); }) {}

ProcessorThread::~ProcessorThread() {
    stop();
}

void ProcessorThread::stop() {
    stopping_.store(true);
    machine_.arena()->kick();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ProcessorThread::run() {
    // The thread sleeps until line times to the microsecond; the kernel's default timer slack
    // (50 us) would otherwise be added to every wake-up, a turnaround included. Should the
    // kernel refuse the setting, the waits are only that little late.
    (void)::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    hw::MachineArena &arena = *machine_.arena();
    while (!stopping_.load()) {
        uint32_t seen = arena.doorbellSequence();
        machine_.poll();
        uint64_t sleepUs = kIdleUs;
        if (std::optional<uint64_t> wakeUs = machine_.nextWakeup()) {
            uint64_t nowUs = machine_.now();
            sleepUs = *wakeUs > nowUs ? std::min(*wakeUs - nowUs, kIdleUs) : 0;
        }
        if (sleepUs > 0 && !stopping_.load()) {
            arena.waitDoorbell(seen, sleepUs);
        }
    }
}

}  // namespace kova::sim
