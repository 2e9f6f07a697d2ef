#include "sim/ProcessorThread.h"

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
