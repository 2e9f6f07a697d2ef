/*
 * Wraps a named system mutex that may fail to open: the constructor tries once and reports a
 * failure, and a wait that finds no mutex tries again silently. guard_ covers the optional that
 * holds the mutex, not the time spent waiting.
 */
#include "lib/LibraryMutex.h"

#include "platform/DebugOutput.h"

namespace kova::vexa {

LibraryMutex::LibraryMutex(std::string name) : name_(std::move(name)) {
    open(true);
}

// wait() calls this with guard_ already held, so it must not lock guard_ itself.
bool LibraryMutex::open(bool report) {
    auto opened = platform::NamedMutex::open(name_);
    if (!opened) {
        if (report) {
            platform::debugOutput("VEXA32MC: cannot create mutex " + name_ + ": " +
                                  opened.error().message + "\n");
        }
        return false;
    }
    mutex_.emplace(std::move(opened).value());
    return true;
}

bool LibraryMutex::opened() {
    std::lock_guard lock(guard_);
    return mutex_.has_value();
}

platform::WaitResult LibraryMutex::wait(uint32_t timeoutMs) {
    platform::NamedMutex *mutex = nullptr;
    {
        std::lock_guard lock(guard_);
        if (!mutex_ && !open(false)) {
            return platform::WaitResult::Failed;
        }
        // Waiting under guard_ would block the owner's release(), which takes guard_ too.
        mutex = &*mutex_;
    }
    // The NamedMutex stays in place once opened, so it is waited on without the guard.
    return mutex->wait(timeoutMs);
}

void LibraryMutex::release() {
    std::lock_guard lock(guard_);
    if (mutex_) {
        mutex_->release();
    }
}

}  // namespace kova::vexa
