/*
 * Gets a shared ring from the server over the device socket and then carries requests through it.
 * The set-up exchange ends in a ring, in nothing, which leaves the requests to the socket, or in
 * an error. With a ring, a call writes its frame, publishes the request state, wakes the server if
 * it sleeps, and waits first by spinning and then by sleeping in slices. The socket is still
 * polled between sleeps, because a server that died cannot change the state word.
 */
#include "platform/DeviceRingClient.h"

#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace kova::platform {

namespace {

using namespace std::chrono_literals;

// How long the client spins for its reply before it sleeps: a request kovad carries out at
// once is answered within microseconds.
constexpr auto kSpinFloor = 5us;
constexpr auto kSpinCeiling = 100us;
// How often a sleeping client looks whether the server is still there.
constexpr auto kWatchSlice = 50ms;

Error lost(const std::string &what) {
    return Error{winerror::kGenFailure, what};
}

Error timedOut(const std::string &what) {
    return Error{winerror::kWaitTimeout, what + ": no reply in time"};
}

// Waits for fd to become ready for events until deadline; false when the time ran out or the
// wait failed.
bool awaitSocket(int fd, short events, const WaitDeadline &deadline) {
    // The timeout is worked out anew on each turn, so signals do not stretch the wait. A hang-up
    // or socket error also counts as ready; the send or receive that follows then reports it.
    for (;;) {
        pollfd p{fd, events, 0};
        int ready = ::poll(&p, 1, deadline.pollTimeout());
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return ready > 0;
    }
}

}  // namespace

// Until attach() takes ringFd over, each way out after the descriptor may have arrived has to
// close it.
Result<std::optional<DeviceRing>> askForRing(int fd, const WaitDeadline &deadline) {
    const std::vector<uint8_t> setup = encodeRingSetup();
    size_t sent = 0;
    while (sent < setup.size()) {
        if (!awaitSocket(fd, POLLOUT, deadline)) {
            return deadline.passed() ? timedOut("cannot send to the device")
                                     : lost("cannot send to the device");
        }
        // MSG_DONTWAIT leaves the waiting to awaitSocket(), which knows the deadline; MSG_NOSIGNAL
        // turns a closed connection into an error instead of SIGPIPE.
        ssize_t n =
            ::send(fd, setup.data() + sent, setup.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (n <= 0) {
            return lost("cannot send to the device");
        }
        sent += static_cast<size_t>(n);
    }

    uint8_t headerBytes[kFrameHeaderSize];
    size_t received = 0;
    int ringFd = -1;
    while (received < sizeof headerBytes) {
        if (!awaitSocket(fd, POLLIN, deadline)) {
            if (ringFd >= 0) {
                ::close(ringFd);
            }
            return deadline.passed() ? timedOut("the device did not answer")
                                     : lost("the device did not answer");
        }
        // Asks for no more than the rest of the header, so bytes of a later frame stay in the
        // socket.
        iovec part{headerBytes + received, sizeof headerBytes - received};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (n <= 0) {
            if (ringFd >= 0) {
                ::close(ringFd);
            }
            return lost("the device did not answer");
        }
        // The header may arrive in pieces and the descriptor comes with one of them, so each read
        // is searched and ringFd outlives the loop.
        for (cmsghdr *c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
                c->cmsg_len == CMSG_LEN(sizeof(int)) && ringFd < 0) {
                std::memcpy(&ringFd, CMSG_DATA(c), sizeof(int));
            }
        }
        received += static_cast<size_t>(n);
    }
    auto header = decodeReplyHeader(std::span<const uint8_t, kFrameHeaderSize>(headerBytes));
    // A body would stay unread in the socket and be taken for the start of the next frame.
    if (!header || replyBodyLength(*header) != 0) {
        if (ringFd >= 0) {
            ::close(ringFd);
        }
        return lost("the device sent a malformed reply");
    }
    // A refusal is no error: the exchange is complete and the socket is still in step for ordinary
    // requests.
    if (header->word1 != 0 || ringFd < 0) {
        if (ringFd >= 0) {
            ::close(ringFd);
        }
        return std::optional<DeviceRing>();
    }
    auto ring = DeviceRing::attach(ringFd);
    if (!ring) {
        // The server gave something that is not a ring: the socket still carries requests.
        return std::optional<DeviceRing>();
    }
    return std::optional<DeviceRing>(std::move(*ring));
}

RingCaller::RingCaller(DeviceRing ring, int fd)
    : ring_(std::move(ring)), fd_(fd), spin_(kSpinFloor, kSpinCeiling) {}

bool RingCaller::serverGone() const {
    pollfd p{fd_, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLIN)) != 0;
}

// Returns Request when the time ran out or the server went away, which call() tells apart by the
// deadline.
RingState RingCaller::awaitReply(const WaitDeadline &deadline) {
    auto answered = [&] { return ring_.load() != RingState::Request; };
    if (spinUntil(answered, spin_.current())) {
        spin_.found();
        return ring_.load();
    }
    // The spin starts at its ceiling, so misses in a row take it from 100 us to 50, 25, 12.5, 6.25
    // and then the floor of 5.
    spin_.missed();
    for (;;) {
        // The flag must be set before the state is read. The server publishes its reply before it
        // reads the flag, so either this side sees the reply or the server sees the flag and wakes
        // it.
        ring_.clientSleeping().store(1, std::memory_order_seq_cst);
        uint32_t seen = ring_.state().load(std::memory_order_seq_cst);
        if (seen == static_cast<uint32_t>(RingState::Request)) {
            // With 120 ms left and no wake, the sleeps last about 50, 50 and 20 ms, with a look at
            // the socket after each.
            ring_.sleepWhile(seen, deadline.leftAtMost(kWatchSlice));
        }
        ring_.clientSleeping().store(0, std::memory_order_relaxed);
        RingState now = ring_.load();
        if (now != RingState::Request || deadline.passed() || serverGone()) {
            return now;
        }
    }
}

// The frame must fit in kRingFrameCapacity. The state stays at Reply after a successful call, and
// the next call goes from there straight to Request, without passing Idle.
Result<DeviceReply> RingCaller::call(const std::vector<uint8_t> &requestFrame,
                                     const WaitDeadline &deadline) {
    // Posting now would overwrite Closed, and the wait could then end only through the deadline or
    // the socket.
    if (ring_.load() == RingState::Closed) {
        return lost("the device has closed the connection");
    }
    std::memcpy(ring_.frame(), requestFrame.data(), requestFrame.size());
    ring_.clientProcessor().store(static_cast<uint32_t>(::sched_getcpu()),
                                  std::memory_order_relaxed);
    // Comes after the frame is written: the server reads the frame as soon as it sees this state,
    // and the store makes the earlier writes visible to it.
    ring_.publish(RingState::Request);
    if (ring_.serverSleeping().load(std::memory_order_seq_cst) != 0) {
        ring_.wake();
    }
    RingState state = awaitReply(deadline);
    if (state == RingState::Request) {
        return deadline.passed() ? timedOut("the device did not answer")
                                 : lost("the device did not answer");
    }
    if (state != RingState::Reply) {
        return lost("the device has closed the connection");
    }
    // The lengths are checked and used from this private copy, so a change in the shared area
    // between the two cannot matter.
    uint8_t headerBytes[kFrameHeaderSize];
    std::memcpy(headerBytes, ring_.frame(), kFrameHeaderSize);
    auto header = decodeReplyHeader(std::span<const uint8_t, kFrameHeaderSize>(headerBytes));
    if (!header) {
        return Error{winerror::kInvalidData, "the device sent a malformed reply"};
    }
    // The header check has bounded both lengths, so the body lies within the frame area.
    std::vector<uint8_t> body(replyBodyLength(*header));
    // copy_n, not memcpy: an empty body has no data pointer to copy into.
    std::copy_n(ring_.frame() + kFrameHeaderSize, body.size(), body.begin());
    return replyFromFrame(*header, body);
}

}  // namespace kova::platform
