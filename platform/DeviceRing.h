#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/DeviceFrame.h"
#include "platform/Result.h"

// A device connection's shared request ring: one memory area that the server creates for a
// client and hands it over the device socket, through which the client's requests and the
// server's replies then pass without a message on the socket. The socket stays open beside
// it: it carries the set-up, tells each side that the other has gone, and is the way back
// for every client that has no ring.
//
// The area holds one request at a time, which is all a device handle ever has under way:
//
//   offset 0x00  u32  magic 0x4752564B ("KVRG")
//   offset 0x04  u32  state, the futex word both sides wait on:
//                     0 idle, 1 a request waits, 2 its reply is ready, 3 closed by the server
//   offset 0x08  u32  1 while the server sleeps on the state word
//   offset 0x0C  u32  1 while the client sleeps on the state word
//   offset 0x10  u32  bytes of the frame area
//   offset 0x14  u32  the processor the client ran on when it posted its last request (a hint)
//   offset 0x40       frame area: the request frame as on the socket; the server's reply
//                     frame replaces it
//
// The client writes a request frame, then sets the state to 1 and wakes the server if it
// sleeps; the server copies the frame out, carries it out, writes the reply frame, sets the
// state to 2 and wakes the client if it sleeps. Each side spins a short, adaptive while
// before it sleeps, since the other side usually answers within microseconds.
//
// The server trusts nothing in the area: it copies a frame's header once and checks it as a
// socket frame's, and a malformed one ends the connection. The area's size is sealed before
// it is handed over, so a client cannot shrink it under the server.
namespace kova::platform {

inline constexpr uint32_t kRingMagic = 0x4752564B;
inline constexpr std::size_t kRingFrameOffset = 0x40;
inline constexpr std::size_t kRingFrameCapacity =
    kFrameHeaderSize + kMaxBufferLength + kMaxBulkLength;
inline constexpr std::size_t kRingSize = kRingFrameOffset + kRingFrameCapacity;

enum class RingState : uint32_t { Idle = 0, Request = 1, Reply = 2, Closed = 3 };

// When a wait must be over; never for a wait without a limit.
class WaitDeadline {
  public:
    using Clock = std::chrono::steady_clock;

    static WaitDeadline never() { return WaitDeadline(); }
    static WaitDeadline after(std::chrono::milliseconds span) {
        return WaitDeadline(Clock::now() + span);
    }

    bool unlimited() const { return unlimited_; }
    bool passed() const { return !unlimited_ && Clock::now() >= end_; }
    // Milliseconds left as poll() takes them: -1 without a limit, 0 once the time is up.
    int pollTimeout() const;
    // The time left, at most cap.
    std::chrono::nanoseconds leftAtMost(std::chrono::nanoseconds cap) const;

  private:
    WaitDeadline() = default;
    explicit WaitDeadline(Clock::time_point end) : unlimited_(false), end_(end) {}

    bool unlimited_ = true;
    Clock::time_point end_{};
};

// How long a side spins before it sleeps: it grows while spinning finds the other side's
// answer and shrinks while it does not, between a floor and a ceiling.
class AdaptiveSpin {
  public:
    AdaptiveSpin(std::chrono::nanoseconds floor, std::chrono::nanoseconds ceiling)
        : floor_(floor), ceiling_(ceiling), current_(ceiling) {}

    std::chrono::nanoseconds current() const { return current_; }
    void found() { current_ = std::min(ceiling_, current_ * 2); }
    void missed() { current_ = std::max(floor_, current_ / 2); }

  private:
    std::chrono::nanoseconds floor_;
    std::chrono::nanoseconds ceiling_;
    std::chrono::nanoseconds current_;
};

// One mapping of a ring area. Moves; unmaps (and closes its descriptor) when it goes.
class DeviceRing {
  public:
    DeviceRing() = default;
    ~DeviceRing();
    DeviceRing(DeviceRing &&other) noexcept;
    DeviceRing &operator=(DeviceRing &&other) noexcept;

    // Server side: a new, sealed area with the layout set up.
    static Result<DeviceRing> create();
    // Client side: maps the area behind fd (taking the descriptor over), after checking its
    // size and magic.
    static Result<DeviceRing> attach(int fd);

    bool valid() const { return base_ != nullptr; }
    int fd() const { return fd_; }
    // Closes the descriptor once it has been handed over; the mapping stays.
    void closeDescriptor();

    std::atomic_ref<uint32_t> state() const { return word(0x04); }
    std::atomic_ref<uint32_t> serverSleeping() const { return word(0x08); }
    std::atomic_ref<uint32_t> clientSleeping() const { return word(0x0C); }
    std::atomic_ref<uint32_t> clientProcessor() const { return word(0x14); }
    uint8_t *frame() const { return base_ + kRingFrameOffset; }

    RingState load() const {
        return static_cast<RingState>(state().load(std::memory_order_acquire));
    }
    void publish(RingState value) const {
        state().store(static_cast<uint32_t>(value), std::memory_order_seq_cst);
    }

    // Sleeps while the state word still holds seen, at most span; returns at once when it
    // no longer does. Spurious returns are possible: callers look at the state again.
    void sleepWhile(uint32_t seen, std::chrono::nanoseconds span) const;
    // Wakes every side sleeping on the state word.
    void wake() const;

  private:
    DeviceRing(uint8_t *base, int fd) : base_(base), fd_(fd) {}
    std::atomic_ref<uint32_t> word(std::size_t offset) const {
        return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t *>(base_ + offset));
    }
    void release();

    uint8_t *base_ = nullptr;
    int fd_ = -1;
};

// How long a spinning side keeps its processor before it starts giving it up between looks:
// an answer from a side running on another processor comes within this, and a yield costs
// more than the wait it would save.
inline constexpr std::chrono::nanoseconds kSpinKeepsProcessor = std::chrono::microseconds(3);

// Spins until done() holds or spin runs out (then false), easing the processor between
// looks and, after the first microseconds, giving it up now and then, so a spinning side
// never keeps the other off a processor they share.
template <class Done>
bool spinUntil(Done done, std::chrono::nanoseconds spin) {
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + spin;
    const auto yieldFrom = start + std::min(spin, kSpinKeepsProcessor);
    for (unsigned turn = 0;; ++turn) {
        if (done()) {
            return true;
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if ((turn & 31) == 31) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= end) {
                return done();
            }
            if (now >= yieldFrom) {
                // The other side may be waiting for this processor.
                sched_yield();
            }
        }
    }
}

}  // namespace kova::platform
