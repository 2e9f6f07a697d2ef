#pragma once

#include <atomic>
#include <thread>

namespace kova::platform {

// Watches a connected socket on a thread of its own and notes the moment the other side
// closes it, so that asking whether it is still there costs no system call. Signals are
// blocked on the thread: they stay with the program's own threads. When no thread can be
// started, closed() looks at the socket itself each time it is asked.
class PeerWatch {
  public:
    // fd stays the caller's and must outlive the watch.
    explicit PeerWatch(int fd);
    ~PeerWatch();
    PeerWatch(const PeerWatch &) = delete;
    PeerWatch &operator=(const PeerWatch &) = delete;

    bool closed() const;

  private:
    void run();

    const int fd_;
    int stopFd_ = -1;
    std::atomic<bool> closed_{false};
    // The thread is waiting on the socket; once not, closed() looks itself.
    std::atomic<bool> watching_{false};
    std::thread thread_;
};

}  // namespace kova::platform
