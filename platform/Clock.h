#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>

namespace kova::platform {

// Local time split into fields, as the driver's log prints them.
struct LocalTime {
    unsigned year = 0;
    unsigned month = 0;  // 1..12
    unsigned day = 0;    // 1..31
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
};

// The time source of every wait and time stamp of the system. Programs use the system
// clock; tests install a ManualClock so that no test sleeps for real.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start, as an unsigned 32-bit count that wraps.
    virtual uint32_t tickCount() = 0;
    virtual void sleep(uint32_t milliseconds) = 0;
    virtual LocalTime localTime() = 0;
    // The CLOCK_MONOTONIC instant at which a wait of `milliseconds` that the kernel times (a
    // robust mutex, a futex) ends. The system clock answers now plus the time. Any other
    // clock passes the time as its sleep does and answers now, so the kernel wait only tries
    // once: a test's clock never makes a process block for real.
    virtual timespec kernelDeadline(uint32_t milliseconds);
};

// The current CLOCK_MONOTONIC time.
timespec monotonicNow();

// The clock in use (the system clock unless a test installed another).
Clock &clock();
// Installs a clock; nullptr restores the system clock. The caller keeps ownership.
void setClock(Clock *clock);

// A clock that moves only when told: sleep advances it at once. Safe to share between threads.
class ManualClock : public Clock {
public:
    explicit ManualClock(uint32_t startTick = 0) : tick_(startTick) {}
    uint32_t tickCount() override { return tick_; }
    void sleep(uint32_t milliseconds) override { tick_ += milliseconds; }
    LocalTime localTime() override { return time_; }

    void advance(uint32_t milliseconds) { tick_ += milliseconds; }
    void setLocalTime(const LocalTime &time) { time_ = time; }

private:
    std::atomic<uint32_t> tick_;
    LocalTime time_;
};

// Installs a clock for the lifetime of a scope.
class ScopedClock {
public:
    explicit ScopedClock(Clock &clock) { setClock(&clock); }
    ~ScopedClock() { setClock(nullptr); }
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;
};

}  // namespace kova::platform
