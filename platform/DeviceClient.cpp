#include "platform/DeviceClient.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/Paths.h"

namespace kova::platform {

namespace {

// The device socket transport: one connection, one request at a time.
class UnixSocketTransport : public DeviceTransport {
public:
    explicit UnixSocketTransport(int fd) : fd_(fd) {}
    ~UnixSocketTransport() override { ::close(fd_); }

    Result<DeviceReply> call(const DeviceRequest &request) override {
        if (request.input.size() > kMaxBufferLength || request.outputLength > kMaxBufferLength ||
            request.bulk.size() > kMaxBulkLength) {
            return Error{winerror::kInvalidParameter, "device request exceeds the frame limits"};
        }
        std::vector<uint8_t> frame = encodeRequest(request);
        std::lock_guard lock(mutex_);
        if (broken_) {
            return Error{winerror::kInvalidHandle, "the device connection has failed before"};
        }
        if (!sendAll(frame)) {
            return fail("cannot send to the device");
        }
        uint8_t headerBytes[kFrameHeaderSize];
        if (!receiveAll(headerBytes, sizeof headerBytes)) {
            return fail("the device did not answer");
        }
        auto header = decodeReplyHeader(std::span<const uint8_t, kFrameHeaderSize>(headerBytes));
        if (!header) {
            return fail("the device sent a malformed reply");
        }
        std::vector<uint8_t> body(replyBodyLength(*header));
        if (!receiveAll(body.data(), body.size())) {
            return fail("the device's reply was cut short");
        }
        return replyFromFrame(*header, body);
    }

private:
    // After a broken exchange the stream cannot be framed again; the handle stays failed.
    Error fail(const std::string &what) {
        int err = errno;
        broken_ = true;
        return Error{winerror::kGenFailure, what + (err != 0 ? std::string(": ") + std::strerror(err) : "")};
    }

    bool sendAll(const std::vector<uint8_t> &bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    bool receiveAll(uint8_t *data, size_t length) {
        size_t got = 0;
        while (got < length) {
            ssize_t n = ::recv(fd_, data + got, length - got, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                if (n == 0) {
                    errno = 0;
                }
                return false;
            }
            got += static_cast<size_t>(n);
        }
        return true;
    }

    int fd_;
    std::mutex mutex_;
    bool broken_ = false;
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
    return DeviceHandle(std::make_unique<UnixSocketTransport>(fd));
}

Result<DeviceReply> DeviceHandle::control(const DeviceRequest &request) {
    if (!transport_) {
        return Error{winerror::kInvalidHandle, "the device handle is closed"};
    }
    return transport_->call(request);
}

}  // namespace kova::platform
