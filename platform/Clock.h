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
    // Microseconds since an arbitrary start, as a 64-bit count that does not wrap; the
    // simulated machine's time. A clock that keeps only milliseconds answers the tick count
    // in microseconds.
    virtual uint64_t microseconds() { return static_cast<uint64_t>(tickCount()) * 1000u; }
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
// It counts in microseconds; the tick count is the whole milliseconds of that count after the
// start tick.
class ManualClock : public Clock {
public:
    explicit ManualClock(uint32_t startTick = 0)
        : startUs_(static_cast<uint64_t>(startTick) * 1000u) {}
    uint32_t tickCount() override { return static_cast<uint32_t>(microseconds() / 1000u); }
    uint64_t microseconds() override { return startUs_ + elapsedUs_.load(); }
    void sleep(uint32_t milliseconds) override { advance(milliseconds); }
    LocalTime localTime() override { return time_; }

    void advance(uint32_t milliseconds) {
        elapsedUs_ += static_cast<uint64_t>(milliseconds) * 1000u;
    }
    void advanceMicroseconds(uint64_t microseconds) { elapsedUs_ += microseconds; }
    void setLocalTime(const LocalTime &time) { time_ = time; }

private:
    const uint64_t startUs_;
    std::atomic<uint64_t> elapsedUs_{0};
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
