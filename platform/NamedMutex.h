#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Result.h"

namespace kova::platform {

inline constexpr uint32_t kInfiniteWait = 0xFFFFFFFF;

enum class WaitResult { Acquired, TimedOut, Failed };

// A mutex that every process of the machine can open by name, kept as a lock file
// run/kova/NAME.lock (mode 0444) locked with flock. The kernel releases the lock of a process
// that dies while holding it, so the next waiter acquires it (an abandoned mutex counts as
// acquired). Like a Windows mutex it belongs to the thread that acquired it and is recursive
// for that thread: each successful wait needs one release. Other threads of the same process
// wait as other processes do.
class NamedMutex {
public:
    // Creates the lock file if missing (and run/kova/ with it), or opens it. Names may not
    // contain '/' or be "." or "..".
    static Result<NamedMutex> open(const std::string &name);

    NamedMutex(NamedMutex &&) noexcept;
    NamedMutex &operator=(NamedMutex &&) noexcept;
    ~NamedMutex();

    const std::string &name() const;

    // Waits at most timeoutMs milliseconds (kInfiniteWait: no limit).
    WaitResult wait(uint32_t timeoutMs);
    // Releases one level of the calling thread's ownership; false when it does not own it.
    bool release();

    struct Shared;

private:
    explicit NamedMutex(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
};

}  // namespace kova::platform
