#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/NamedMutex.h"

namespace kova::vexa {

// The names of the two system-wide mutexes that order the library's calls.
inline constexpr const char *kControlMutexName = "ZEPH32zephcontrolmutex";
inline constexpr const char *kCardOperationMutexName = "ZEPH32cardoperationmutex";

// One of the library's named mutexes. It is created (or opened) at library load; when that
// fails the load still succeeds, the failure is written once to the debugger output, and
// every later wait first tries again to open it. A wait on a mutex that still cannot be
// opened fails, which the calls treat as a timeout: the library never proceeds without the
// mutex.
class LibraryMutex {
  public:
    explicit LibraryMutex(std::string name);

    const std::string &name() const { return name_; }
    bool opened();

    platform::WaitResult wait(uint32_t timeoutMs);
    // Releases one level of the calling thread's ownership; nothing when it holds none.
    void release();

  private:
    bool open(bool report);

    std::string name_;
    std::mutex guard_;
    std::optional<platform::NamedMutex> mutex_;
};

// Holds a mutex acquired by a wait until the scope ends.
class MutexRelease {
  public:
    explicit MutexRelease(LibraryMutex &mutex) : mutex_(mutex) {}
    ~MutexRelease() { mutex_.release(); }
    MutexRelease(const MutexRelease &) = delete;
    MutexRelease &operator=(const MutexRelease &) = delete;

  private:
    LibraryMutex &mutex_;
};

}  // namespace kova::vexa
