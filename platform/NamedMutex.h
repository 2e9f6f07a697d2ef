#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Result.h"

namespace kova::platform {

inline constexpr uint32_t kInfiniteWait = 0xFFFFFFFF;

enum class WaitResult { Acquired, TimedOut, Failed };

// A mutex that every process of the machine can open by name. Its state lives in a small
// shared file, run/kova/NAME.lock (MutexLayout.h), mapped by every process that opens it.
// Waiters queue in order of arrival and a release hands the mutex straight to the first of
// them, which the kernel wakes; nobody polls. A thread that dies holding the mutex (or
// queued for it) is noticed by the kernel at once: the next waiter acquires it (an abandoned
// mutex counts as acquired) and a dead waiter's place is skipped. Like a Windows mutex it
// belongs to the thread that acquired it and is recursive for that thread: each successful
// wait needs one release. Other threads of the same process queue as other processes do.
class NamedMutex {
public:
    // Creates the shared file if missing (and run/kova/ with it), or opens it; a file at the
    // path that is not a mutex file is replaced (MutexFile.h). Names may not contain '/' or be
    // "." or "..".
    static Result<NamedMutex> open(const std::string &name);

    NamedMutex(NamedMutex &&) noexcept;
    NamedMutex &operator=(NamedMutex &&) noexcept;
    ~NamedMutex();

    const std::string &name() const;

    // Waits at most timeoutMs milliseconds of the platform clock (kInfiniteWait: no limit).
    // Failed: more than 64 threads queued for the name at once, or a damaged shared file.
    WaitResult wait(uint32_t timeoutMs);
    // Releases one level of the calling thread's ownership; false when it does not own it.
    bool release();

    struct Shared;

private:
    explicit NamedMutex(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
};

}  // namespace kova::platform
