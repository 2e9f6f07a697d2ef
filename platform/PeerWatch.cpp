/*
 * Keeps a thread polling the socket together with an eventfd, so that closed() can usually answer
 * from an atomic flag. The thread ends when the peer closes, when the destructor writes to the
 * eventfd, or when poll() fails. A failed poll or a failed thread start clears watching_, and
 * closed() then polls the socket itself.
 */
#include "platform/PeerWatch.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kova::platform {

namespace {

constexpr short kClosedEvents = POLLRDHUP | POLLHUP | POLLERR;

// Looks at fd once without waiting: true when the other side has closed it.
bool closedNow(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & kClosedEvents) != 0;
}

}  // namespace

PeerWatch::PeerWatch(int fd) : fd_(fd) {
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without the eventfd nothing could wake the thread for the join in the destructor, so none is
    // started.
    if (stopFd_ < 0) {
        return;
    }
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    // A new thread inherits its creator's signal mask, so everything is blocked just around the
    // start and the caller's mask is restored afterwards, also when the start fails.
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        // Set before the thread exists; set later, it could overwrite the false that run() stores
        // when its poll fails at once.
        watching_.store(true);
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error &) {
        watching_.store(false);
        ::close(stopFd_);
        stopFd_ = -1;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

PeerWatch::~PeerWatch() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        (void)!::write(stopFd_, &one, sizeof one);
        // The join comes before the close below, as the thread may still be polling stopFd_.
        thread_.join();
    }
    if (stopFd_ >= 0) {
        ::close(stopFd_);
    }
}

bool PeerWatch::closed() const {
    if (closed_.load(std::memory_order_acquire)) {
        return true;
    }
    return !watching_.load(std::memory_order_acquire) && closedNow(fd_);
}

void PeerWatch::run() {
    for (;;) {
        pollfd watched[2] = {{fd_, POLLRDHUP, 0}, {stopFd_, POLLIN, 0}};
        int ready = ::poll(watched, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A watch that cannot wait any more leaves the question to closed()'s own look.
            watching_.store(false, std::memory_order_release);
            return;
        }
        // POLLNVAL, for a descriptor that is not open, also ends the watch; otherwise poll() would
        // return at once each time and the loop would spin.
        if ((watched[0].revents & (kClosedEvents | POLLNVAL)) != 0) {
            closed_.store(true, std::memory_order_release);
            return;
        }
        if (watched[1].revents != 0) {
            return;
        }
    }
}

}  // namespace kova::platform
