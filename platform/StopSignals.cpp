#include "platform/StopSignals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>

namespace kova::platform {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<bool> requested{false};
std::atomic<int> latestSignal{0};
// Written before the handlers are installed and never changed afterwards, so the handler
// reads them without a lock.
int wakeRead = -1;
int wakeWrite = -1;
std::once_flag installed;

// Only async-signal-safe work: two atomic stores and one write. A full pipe is already
// readable, so a lost byte loses nothing.
void onStopSignal(int signalNumber) {
    const int savedErrno = errno;
    latestSignal.store(signalNumber);
    requested.store(true);
    if (wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
    }
    errno = savedErrno;
}

void install() {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        wakeRead = fds[0];
        wakeWrite = fds[1];
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume: the tools look at the flag, not at EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kStopSignals) {
        struct sigaction previous {};
        if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(signalNumber, &action, nullptr);
    }
}

}  // namespace

void installStopSignals() {
    std::call_once(installed, install);
}

const std::atomic<bool> &stopRequested() {
    return requested;
}

int stopSignal() {
    return latestSignal.load();
}

int stopSignalDescriptor() {
    return wakeRead;
}

void drainStopSignalDescriptor() {
    if (wakeRead < 0) {
        return;
    }
    char bytes[64];
    while (::read(wakeRead, bytes, sizeof bytes) > 0) {
    }
}

}  // namespace kova::platform
