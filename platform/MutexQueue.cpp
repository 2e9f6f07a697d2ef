#include "platform/MutexQueue.h"

#include <time.h>

#include <cerrno>
#include <optional>

#include "platform/Clock.h"

namespace kova::platform::mutexqueue {

using namespace mutexfile;

namespace {

bool validSlot(int32_t index) { return index >= 0 && index < kSlotCount; }

// Unlocks a gate taken from a dead thread so that it can be used again.
void unlockTaken(pthread_mutex_t *gate, int taken) {
    if (taken == EOWNERDEAD) {
        ::pthread_mutex_consistent(gate);
    }
    ::pthread_mutex_unlock(gate);
}

// Frees the slots that a thread which died while changing the queue left outside it: every
// slot that is not Free and not reachable from the tail. A thread outside the guard always
// has its slot in the queue, so only the dead thread's slots are found.
void repair(Layout &layout) {
    bool inQueue[kSlotCount] = {};
    int32_t at = layout.tail.load();
    if (!validSlot(at)) {
        layout.tail.store(kNoSlot);
    }
    for (int32_t steps = 0; validSlot(at) && !inQueue[at] && steps < kSlotCount; ++steps) {
        inQueue[at] = true;
        at = layout.slots[at].pred.load();
    }
    for (int32_t i = 0; i < kSlotCount; ++i) {
        Slot &slot = layout.slots[i];
        if (inQueue[i] || slot.state.load() == kFree) {
            continue;
        }
        int taken = ::pthread_mutex_trylock(&slot.gate);
        if (taken == 0 || taken == EOWNERDEAD) {
            unlockTaken(&slot.gate, taken);
            slot.state.store(kFree);
        }
    }
}

// Holds the guard of the queue for a scope. The guard is held only while a few words
// change, never while waiting. A thread that died holding it may have left a slot outside
// the queue; the next holder frees it.
class Guard {
public:
    explicit Guard(Layout &layout) : layout_(layout) {
        int locked = ::pthread_mutex_lock(&layout.guard);
        if (locked == EOWNERDEAD) {
            ::pthread_mutex_consistent(&layout.guard);
            repair(layout);
        }
        held_ = locked == 0 || locked == EOWNERDEAD;
    }
    ~Guard() {
        if (held_) {
            ::pthread_mutex_unlock(&layout_.guard);
        }
    }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;
    bool held() const { return held_; }

private:
    Layout &layout_;
    bool held_ = false;
};

// Takes a Free slot and its gate for the calling thread; kNoSlot when none is free.
int32_t takeFreeSlot(Layout &layout) {
    for (int32_t i = 0; i < kSlotCount; ++i) {
        Slot &slot = layout.slots[i];
        if (slot.state.load() != kFree) {
            continue;
        }
        // A Free slot's gate is unlocked, unless its last thread died between taking the
        // gate and marking the slot: then the gate is taken from the dead thread.
        int taken = ::pthread_mutex_trylock(&slot.gate);
        if (taken == EOWNERDEAD) {
            ::pthread_mutex_consistent(&slot.gate);
        } else if (taken != 0) {
            continue;
        }
        slot.state.store(kWaiting, std::memory_order_release);
        return i;
    }
    return kNoSlot;
}

// Marks the caller's slot as done (Released or Left) and lets the thread behind it go on.
// The stores happen in an order that leaves the queue sound for the next guard holder if the
// caller dies between any two of them.
void leaveSlot(Layout &layout, int32_t mine, SlotState done) {
    Slot &slot = layout.slots[mine];
    {
        Guard guard(layout);
        if (layout.tail.load() == mine) {
            // Nobody behind: the slot leaves the queue at once.
            layout.tail.store(done == kReleased ? kNoSlot : slot.pred.load(),
                              std::memory_order_release);
            ::pthread_mutex_unlock(&slot.gate);
            slot.state.store(kFree, std::memory_order_release);
            return;
        }
        slot.state.store(done, std::memory_order_release);
    }
    // Wakes the thread behind, which frees this slot when it has passed it.
    ::pthread_mutex_unlock(&slot.gate);
}

// The gate of the slot in front is the caller's: that slot's thread released, left or died.
// Passes the slot and frees it. Returns the new slot in front (kNoSlot: the caller owns the
// mutex).
int32_t passSlot(Layout &layout, int32_t mine, int32_t front, int taken) {
    Guard guard(layout);
    Slot &passed = layout.slots[front];
    const int32_t state = passed.state.load();
    // Behind a waiter that left or died waiting, the caller moves up to that waiter's place;
    // behind an owner that released or died owning (an abandoned mutex), it is at the front.
    int32_t next = state == kLeft || state == kWaiting ? passed.pred.load() : kNoSlot;
    if (!validSlot(next)) {
        next = kNoSlot;
    }
    layout.slots[mine].pred.store(next, std::memory_order_release);
    if (next == kNoSlot) {
        layout.slots[mine].state.store(kOwner, std::memory_order_release);
    }
    unlockTaken(&passed.gate, taken);
    passed.state.store(kFree, std::memory_order_release);
    return next;
}

}  // namespace

WaitResult acquire(Layout &layout, uint32_t timeoutMs, int32_t *slot) {
    Clock &time = clock();
    const uint32_t start = time.tickCount();
    int32_t mine = kNoSlot;
    int32_t front = kNoSlot;
    {
        Guard guard(layout);
        if (!guard.held()) {
            return WaitResult::Failed;
        }
        mine = takeFreeSlot(layout);
        if (mine == kNoSlot) {
            return WaitResult::Failed;
        }
        front = layout.tail.load();
        if (!validSlot(front)) {
            front = kNoSlot;
        }
        layout.slots[mine].pred.store(front, std::memory_order_release);
        layout.tail.store(mine, std::memory_order_release);
        if (front == kNoSlot) {
            layout.slots[mine].state.store(kOwner, std::memory_order_release);
            *slot = mine;
            return WaitResult::Acquired;
        }
    }
    // The deadline is fixed the first time the caller has to block, on the platform clock.
    std::optional<timespec> deadline;
    for (;;) {
        pthread_mutex_t *gate = &layout.slots[front].gate;
        int taken = ::pthread_mutex_trylock(gate);
        if (taken == EBUSY) {
            if (timeoutMs == kInfiniteWait) {
                taken = ::pthread_mutex_lock(gate);
            } else {
                if (!deadline) {
                    const uint32_t elapsed = time.tickCount() - start;
                    deadline = time.kernelDeadline(elapsed < timeoutMs ? timeoutMs - elapsed : 0);
                }
                taken = ::pthread_mutex_clocklock(gate, CLOCK_MONOTONIC, &*deadline);
            }
        }
        if (taken != 0 && taken != EOWNERDEAD) {
            leaveSlot(layout, mine, kLeft);
            return taken == ETIMEDOUT ? WaitResult::TimedOut : WaitResult::Failed;
        }
        front = passSlot(layout, mine, front, taken);
        if (front == kNoSlot) {
            *slot = mine;
            return WaitResult::Acquired;
        }
    }
}

void release(Layout &layout, int32_t slot) {
    if (validSlot(slot)) {
        leaveSlot(layout, slot, kReleased);
    }
}

}  // namespace kova::platform::mutexqueue
