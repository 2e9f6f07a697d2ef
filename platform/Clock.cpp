/*
 * Gives the process one replaceable time source: clock() returns the installed clock, or the
 * built-in one while none is installed. The built-in clock takes ticks and deadlines from
 * monotonicNow(), so setting the wall clock does not move them. setClock() stores a bare pointer,
 * so an installed clock must outlive its use.
 */
#include "platform/Clock.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kova::platform {

timespec monotonicNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

timespec Clock::kernelDeadline(uint32_t milliseconds) {
    sleep(milliseconds);
    return monotonicNow();
}

namespace {

class SystemClock : public Clock {
public:
    uint32_t tickCount() override {
        timespec now = monotonicNow();
        uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u +
                      static_cast<uint64_t>(now.tv_nsec) / 1000000u;
        // Keeps the low 32 bits, which wrap after about 49.7 days; unsigned subtraction of two
        // ticks stays right across one wrap.
        return static_cast<uint32_t>(ms);
    }

    uint64_t microseconds() override {
        timespec now = monotonicNow();
        return static_cast<uint64_t>(now.tv_sec) * 1000000u +
               static_cast<uint64_t>(now.tv_nsec) / 1000u;
    }

    void sleep(uint32_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }

    timespec kernelDeadline(uint32_t milliseconds) override {
        timespec at = monotonicNow();
        at.tv_sec += static_cast<time_t>(milliseconds / 1000u);
        at.tv_nsec += static_cast<long>(milliseconds % 1000u) * 1000000L;
        // tv_nsec must stay below one second: 1500 ms after 10 s 700000000 ns gives 11 s
        // 1200000000 ns, carried to 12 s 200000000 ns.
        if (at.tv_nsec >= 1000000000L) {
            at.tv_sec += 1;
            at.tv_nsec -= 1000000000L;
        }
        return at;
    }

    LocalTime localTime() override {
        time_t now = ::time(nullptr);
        struct tm fields{};
        ::localtime_r(&now, &fields);
        return LocalTime{static_cast<unsigned>(fields.tm_year + 1900),
                         static_cast<unsigned>(fields.tm_mon + 1),
                         static_cast<unsigned>(fields.tm_mday),
                         static_cast<unsigned>(fields.tm_hour),
                         static_cast<unsigned>(fields.tm_min),
                         static_cast<unsigned>(fields.tm_sec)};
    }
};

SystemClock systemClock;
std::atomic<Clock *> current{nullptr};

}  // namespace

Clock &clock() {
    Clock *installed = current.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : systemClock;
}

// The release store pairs with the acquire load in clock(): a thread that sees the pointer also
// sees the constructed clock.
void setClock(Clock *clock) { current.store(clock, std::memory_order_release); }

}  // namespace kova::platform
