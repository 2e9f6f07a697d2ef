#include "sim/ProcessorThread.h"

#include <algorithm>

namespace kova::sim {

namespace {
// The longest sleep without a reason to wake; it bounds how late a stop is noticed should a
// wake-up be lost.
constexpr uint64_t kIdleMs = 200;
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
        uint64_t sleepMs = kIdleMs;
        if (std::optional<uint64_t> wake = machine_.nextWakeup()) {
            uint64_t now = machine_.now();
            sleepMs = *wake > now ? std::min(*wake - now, kIdleMs) : 0;
        }
        if (sleepMs > 0 && !stopping_.load()) {
            arena.waitDoorbell(seen, static_cast<int>(sleepMs));
        }
    }
}

}  // namespace kova::sim
