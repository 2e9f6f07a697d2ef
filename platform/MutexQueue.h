#pragma once

#include <cstdint>

#include "platform/MutexLayout.h"
#include "platform/NamedMutex.h"

// The queue of a named mutex's shared file (see MutexLayout.h), for the calling thread.
namespace kova::platform::mutexqueue {

// Joins the queue and waits until the calling thread is at its front, at most timeoutMs
// milliseconds of the platform clock (kInfiniteWait: no limit). On Acquired, *slot is the
// thread's slot, which release() takes; a front slot whose thread died counts as released.
// A wait that times out or fails leaves the queue without holding up the threads behind.
// Failed: no free slot (more than kSlotCount threads queued at once) or a damaged file.
WaitResult acquire(mutexfile::Layout &layout, uint32_t timeoutMs, int32_t *slot);

// Hands the mutex to the thread queued behind `slot`, or empties the queue. Called by the
// thread that acquired it.
void release(mutexfile::Layout &layout, int32_t slot);

}  // namespace kova::platform::mutexqueue
