#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kova::platform {

// A lock taken in the order it was asked for: each taker draws a ticket and gets the lock
// when its number comes up. A thread that takes it again and again never keeps others out,
// as it could with a plain mutex, which lets whoever asks last win.
class TurnLock {
  public:
    void lock() { (void)acquire(); }

    // Takes the lock like lock(); true when another taker held it first, so that the time
    // spent waiting may have changed whether the taker still wants it.
    bool acquire() {
        std::unique_lock guard(mutex_);
        const uint64_t ticket = next_++;
        if (serving_ == ticket) {
            return false;
        }
        turnCame_.wait(guard, [&] { return serving_ == ticket; });
        return true;
    }

    void unlock() {
        bool waiting;
        {
            std::lock_guard guard(mutex_);
            ++serving_;
            waiting = next_ != serving_;
        }
        if (waiting) {
            turnCame_.notify_all();
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable turnCame_;
    uint64_t next_ = 0;
    uint64_t serving_ = 0;
};

}  // namespace kova::platform
