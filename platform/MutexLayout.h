#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

// The shared file of a named mutex, run/kova/NAME.lock, mapped by every process that opens
// the name. Its layout, in the machine's own byte order and alignment (every user of the file
// runs on this machine with this build's ABI; the size and the magic catch a mismatch):
//
//   MutexHeader   magic "KVMX", layout version, slot count, total size
//   guard         a process-shared robust pthread mutex held only while the queue changes
//   tail          index of the last slot in the queue, or kNoSlot
//   slots[64]     one per thread that is queued for or holds the mutex
//
// The queue is a chain of slots linked backwards: each slot names the slot in front of it
// (pred); the slot at the front, with no pred, owns the mutex. Every queued thread holds the
// gate (a process-shared robust pthread mutex) of its own slot from the moment it joins until
// it leaves, and waits by locking the gate of the slot in front. So:
//   - a release marks the owner's slot Released and unlocks its gate: the kernel wakes exactly
//     the thread behind, which takes over; nobody else can step in between (hand-over in
//     order of arrival, no polling);
//   - a thread that dies (owner or waiter) leaves its gate locked by a dead thread: the kernel
//     gives the thread behind EOWNERDEAD at once, which takes over from a dead owner (an
//     abandoned mutex counts as acquired) or steps past a dead waiter;
//   - a waiter whose time is up marks its slot Left and unlocks its gate: the thread behind
//     steps past it to the slot in front.
// A slot that has been passed is freed by the thread that passed it; a slot at the tail frees
// itself. The file is complete before it appears under its name, so an opener that finds the
// magic finds an initialised queue.
namespace kova::platform::mutexfile {

inline constexpr uint32_t kMagic = 0x584D564Bu;  // "KVMX"
inline constexpr uint32_t kVersion = 1;
inline constexpr int32_t kSlotCount = 64;
inline constexpr int32_t kNoSlot = -1;

// What a slot is doing. Changed only under the guard.
enum SlotState : int32_t {
    kFree = 0,      // not in the queue; its gate is unlocked
    kWaiting = 1,   // queued behind pred; its thread holds the gate
    kOwner = 2,     // front of the queue: its thread owns the mutex and holds the gate
    kReleased = 3,  // the owner released: the slot behind takes over
    kLeft = 4,      // the waiter gave up: the slot behind steps past it to its pred
};

struct Slot {
    pthread_mutex_t gate;
    std::atomic<int32_t> state;
    std::atomic<int32_t> pred;
};

struct MutexHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t slotCount;
    uint32_t size;
};

struct Layout {
    MutexHeader header;
    pthread_mutex_t guard;
    std::atomic<int32_t> tail;
    Slot slots[kSlotCount];
};

static_assert(std::atomic<int32_t>::is_always_lock_free, "the queue words are shared memory");

}  // namespace kova::platform::mutexfile
