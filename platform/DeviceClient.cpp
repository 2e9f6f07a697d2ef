#include "platform/DeviceClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/DeviceRingClient.h"
#include "platform/Environment.h"
#include "platform/Paths.h"
#include "platform/PeerWatch.h"

namespace kova::platform {

namespace {

// When a call must be over; none for a call without a time limit.
WaitDeadline callDeadline(uint32_t timeoutMs) {
    return timeoutMs == kNoReplyTimeout ? WaitDeadline::never()
                                        : WaitDeadline::after(std::chrono::milliseconds(timeoutMs));
}

// The device socket transport: one connection, one request at a time. The first call asks
// the server for a shared ring; when it gives one, every request goes through the ring and
// the socket only watches that the server is still there.
class UnixSocketTransport : public DeviceTransport {
public:
    UnixSocketTransport(int fd, bool askForRing) : fd_(fd), ringAsked_(!askForRing) {}
    ~UnixSocketTransport() override {
        watch_.reset();
        ring_.reset();
        ::close(fd_);
    }

    bool sharedRing() override {
        std::lock_guard lock(mutex_);
        return ring_.has_value();
    }

    Result<DeviceReply> call(const DeviceRequest &request, uint32_t timeoutMs) override {
        if (request.input.size() > kMaxBufferLength || request.outputLength > kMaxBufferLength ||
            request.bulk.size() > kMaxBulkLength) {
            return Error{winerror::kInvalidParameter, "device request exceeds the frame limits"};
        }
        std::vector<uint8_t> frame = encodeRequest(request);
        std::lock_guard lock(mutex_);
        if (broken_) {
            return Error{winerror::kInvalidHandle, "the device connection has failed before"};
        }
        const WaitDeadline deadline = callDeadline(timeoutMs);
        if (!ringAsked_) {
            ringAsked_ = true;
            auto ring = askForRing(fd_, deadline);
            if (!ring) {
                return fail(ring.error());
            }
            if (*ring) {
                ring_.emplace(std::move(**ring), fd_);
            }
        }
        if (ring_) {
            auto reply = ring_->call(frame, deadline);
            if (!reply) {
                return fail(reply.error());
            }
            return reply;
        }
        if (!transfer(frame.data(), frame.size(), POLLOUT, deadline)) {
            return fail("cannot send to the device");
        }
        uint8_t headerBytes[kFrameHeaderSize];
        if (!transfer(headerBytes, sizeof headerBytes, POLLIN, deadline)) {
            return fail("the device did not answer");
        }
        auto header = decodeReplyHeader(std::span<const uint8_t, kFrameHeaderSize>(headerBytes));
        if (!header) {
            return fail("the device sent a malformed reply");
        }
        std::vector<uint8_t> body(replyBodyLength(*header));
        if (!transfer(body.data(), body.size(), POLLIN, deadline)) {
            return fail("the device's reply was cut short");
        }
        return replyFromFrame(*header, body);
    }

    void watchPeer() override {
        std::lock_guard lock(mutex_);
        if (watch_ == nullptr) {
            watch_ = std::make_unique<PeerWatch>(fd_);
            watching_.store(true, std::memory_order_release);
        }
    }

    bool peerClosed() override {
        if (watching_.load(std::memory_order_acquire)) {
            if (watch_->closed()) {
                return true;
            }
            std::unique_lock lock(mutex_, std::try_to_lock);
            return lock.owns_lock() && broken_;
        }
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) {
            return false;  // a call is under way: it finds out itself
        }
        if (broken_) {
            return true;
        }
        // Between calls nothing is due from the server, so any sign on the socket means it
        // has closed its end.
        pollfd p{fd_, POLLRDHUP, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLIN)) != 0;
    }

private:
    // After a broken exchange the stream cannot be framed again; the handle stays failed.
    // The connection is shut down at once, so that the server drops whatever of this call
    // it has not carried out yet instead of acting for a caller that has given up.
    Error fail(Error error) {
        broken_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        return error;
    }

    Error fail(const std::string &what) {
        int err = errno;
        broken_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        if (err == ETIMEDOUT) {
            return Error{winerror::kWaitTimeout, what + ": no reply in time"};
        }
        return Error{winerror::kGenFailure, what + (err != 0 ? std::string(": ") + std::strerror(err) : "")};
    }

    // Sends (POLLOUT) or receives (POLLIN) exactly length bytes before the deadline; false
    // with errno set (ETIMEDOUT when the time ran out, 0 when the server closed).
    bool transfer(uint8_t *data, size_t length, short direction, const WaitDeadline &deadline) {
        size_t done = 0;
        while (done < length) {
            pollfd p{fd_, direction, 0};
            int ready = ::poll(&p, 1, deadline.pollTimeout());
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready < 0) {
                return false;
            }
            if (ready == 0) {
                errno = ETIMEDOUT;
                return false;
            }
            ssize_t n = direction == POLLOUT
                            ? ::send(fd_, data + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT)
                            : ::recv(fd_, data + done, length - done, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
                continue;
            }
            if (n <= 0) {
                if (n == 0) {
                    errno = 0;
                }
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

    int fd_;
    std::mutex mutex_;
    bool broken_ = false;
    bool ringAsked_;
    std::optional<RingCaller> ring_;
    // Set once by watchPeer() and kept for the transport's life.
    std::unique_ptr<PeerWatch> watch_;
    std::atomic<bool> watching_{false};
};

}  // namespace

DeviceHandle::DeviceHandle(std::unique_ptr<DeviceTransport> transport)
    : transport_(std::move(transport)) {}

Result<DeviceHandle> DeviceHandle::open(const std::string &name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        return Error{winerror::kInvalidName, "invalid device name: " + name};
    }
    return openPath(paths::deviceSocket(name).string());
}

Result<DeviceHandle> DeviceHandle::openPath(const std::string &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return Error{winerror::kFilenameTooLong, "device socket path too long: " + path};
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return errnoError("cannot create a socket");
    }
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        int err = errno;
        ::close(fd);
        // Nothing serving the name reads as "file not found", as opening a missing device does.
        uint32_t code = err == ENOENT || err == ECONNREFUSED ? winerror::kFileNotFound
                                                             : winErrorFromErrno(err);
        return Error{code, "cannot open device " + path + ": " + std::strerror(err)};
    }
    return DeviceHandle(std::make_unique<UnixSocketTransport>(fd, env::deviceRings()));
}

Result<DeviceReply> DeviceHandle::control(const DeviceRequest &request, uint32_t timeoutMs) {
    if (!transport_) {
        return Error{winerror::kInvalidHandle, "the device handle is closed"};
    }
    return transport_->call(request, timeoutMs);
}

}  // namespace kova::platform
