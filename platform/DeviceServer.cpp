#include "platform/DeviceServer.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>

namespace kova::platform {

namespace fs = std::filesystem;

namespace {

// One connection: bytes received but not yet framed, and reply bytes not yet sent.
struct Connection {
    int fd = -1;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    size_t outSent = 0;
    bool closeAfterSend = false;
};

DeviceReply refusal(uint32_t status) {
    DeviceReply reply;
    reply.status = status;
    return reply;
}

}  // namespace

struct DeviceServer::Impl {
    Handler handler;
    DisconnectHandler onDisconnect;
    int listenFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    fs::path path;
    bool bound = false;
    std::atomic<bool> stopping{false};
    std::map<ClientId, Connection> clients;
    ClientId nextId = 1;

    void accept();
    // Reads what the client sent and answers every complete frame; false when the
    // connection has ended.
    bool receive(ClientId id, Connection &conn);
    bool send(Connection &conn);
    void answer(ClientId id, Connection &conn);
    void drop(ClientId id);
};

DeviceServer::DeviceServer(Handler handler, DisconnectHandler onDisconnect)
    : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    impl_->onDisconnect = std::move(onDisconnect);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
        impl_->wakeRead = pipeFds[0];
        impl_->wakeWrite = pipeFds[1];
    }
}

DeviceServer::~DeviceServer() {
    while (!impl_->clients.empty()) {
        impl_->drop(impl_->clients.begin()->first);
    }
    if (impl_->listenFd >= 0) {
        ::close(impl_->listenFd);
    }
    if (impl_->bound) {
        ::unlink(impl_->path.c_str());
    }
    if (impl_->wakeRead >= 0) {
        ::close(impl_->wakeRead);
        ::close(impl_->wakeWrite);
    }
}

const fs::path &DeviceServer::path() const { return impl_->path; }

Status DeviceServer::create() {
    if (impl_->wakeRead < 0) {
        return Error{winerror::kGenFailure, "cannot create the server's wake-up pipe"};
    }
    impl_->listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (impl_->listenFd < 0) {
        return errnoError("cannot create a device socket");
    }
    return {};
}

Status DeviceServer::bindAt(const fs::path &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path) {
        return Error{winerror::kFilenameTooLong,
                     "device socket path too long for the platform: " + path.string()};
    }
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // A socket file left by a server that died is replaced; anything else at the path is not
    // ours to remove.
    struct stat existing{};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            return Error{winerror::kAccessDenied, path.string() + " exists and is not a socket"};
        }
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool served = probe >= 0 &&
                      ::connect(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        if (probe >= 0) {
            ::close(probe);
        }
        if (served) {
            return Error{winerror::kAccessDenied, path.string() + " is served by another process"};
        }
        ::unlink(path.c_str());
    }
    if (::bind(impl_->listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        return errnoError("cannot bind the device socket at " + path.string());
    }
    impl_->path = path;
    impl_->bound = true;
    ::chmod(path.c_str(), 0660);
    if (struct group *kova = ::getgrnam("kova"); kova != nullptr) {
        (void)::chown(path.c_str(), static_cast<uid_t>(-1), kova->gr_gid);
    }
    return {};
}

Status DeviceServer::listen() {
    if (::listen(impl_->listenFd, 64) != 0) {
        return errnoError("cannot listen on " + impl_->path.string());
    }
    return {};
}

void DeviceServer::stop() {
    impl_->stopping.store(true);
    char byte = 1;
    // Only async-signal-safe calls here: stop() may run in a signal handler.
    (void)!::write(impl_->wakeWrite, &byte, 1);
}

void DeviceServer::serve() {
    std::vector<pollfd> fds;
    std::vector<ClientId> ids;
    while (!impl_->stopping.load()) {
        fds.clear();
        ids.clear();
        fds.push_back({impl_->wakeRead, POLLIN, 0});
        fds.push_back({impl_->listenFd, POLLIN, 0});
        for (auto &[id, conn] : impl_->clients) {
            short events = conn.closeAfterSend ? 0 : POLLIN;
            if (conn.outSent < conn.out.size()) {
                events |= POLLOUT;
            }
            fds.push_back({conn.fd, events, 0});
            ids.push_back(id);
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[1].revents & POLLIN) {
            impl_->accept();
        }
        for (size_t i = 0; i < ids.size(); ++i) {
            short revents = fds[i + 2].revents;
            if (revents == 0) {
                continue;
            }
            auto it = impl_->clients.find(ids[i]);
            Connection &conn = it->second;
            bool alive = true;
            if (revents & POLLOUT) {
                alive = impl_->send(conn);
            }
            if (alive && (revents & (POLLIN | POLLHUP | POLLERR)) && !conn.closeAfterSend) {
                alive = impl_->receive(ids[i], conn);
            }
            if (alive && conn.closeAfterSend && conn.outSent == conn.out.size()) {
                alive = false;
            }
            if (!alive) {
                impl_->drop(ids[i]);
            }
        }
    }
}

void DeviceServer::Impl::accept() {
    for (;;) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;
        }
        Connection conn;
        conn.fd = fd;
        clients.emplace(nextId++, std::move(conn));
    }
}

bool DeviceServer::Impl::receive(ClientId id, Connection &conn) {
    // Everything the client has sent so far is read before any of it is carried out: when the
    // stream ends behind it, the client has closed its end (it gave up waiting, or died), and
    // requests nobody waits for any more are not acted on.
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::recv(conn.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            conn.in.insert(conn.in.end(), buffer, buffer + n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return false;  // the client closed its end or the connection failed
    }
    answer(id, conn);
    return send(conn);
}

void DeviceServer::Impl::answer(ClientId id, Connection &conn) {
    size_t consumed = 0;
    while (conn.in.size() - consumed >= kFrameHeaderSize) {
        std::span<const uint8_t, kFrameHeaderSize> headerBytes(conn.in.data() + consumed,
                                                               kFrameHeaderSize);
        auto header = decodeRequestHeader(headerBytes);
        if (!header) {
            // The stream can no longer be framed: refuse and end the connection.
            auto frame = encodeReply(refusal(winerror::kInvalidData));
            conn.out.insert(conn.out.end(), frame.begin(), frame.end());
            conn.closeAfterSend = true;
            consumed = conn.in.size();
            break;
        }
        size_t bodyLength = requestBodyLength(*header);
        if (conn.in.size() - consumed < kFrameHeaderSize + bodyLength) {
            break;  // the rest of the frame has not arrived yet
        }
        std::span<const uint8_t> body(conn.in.data() + consumed + kFrameHeaderSize, bodyLength);
        DeviceRequest request = requestFromFrame(*header, body);
        consumed += kFrameHeaderSize + bodyLength;

        DeviceReply reply;
        try {
            reply = handler(id, request);
        } catch (...) {
            reply = refusal(winerror::kGenFailure);
        }
        if (reply.output.size() > request.outputLength || reply.bulk.size() > kMaxBulkLength) {
            reply = refusal(winerror::kGenFailure);
        }
        auto frame = encodeReply(reply);
        conn.out.insert(conn.out.end(), frame.begin(), frame.end());
    }
    conn.in.erase(conn.in.begin(), conn.in.begin() + static_cast<std::ptrdiff_t>(consumed));
}

bool DeviceServer::Impl::send(Connection &conn) {
    while (conn.outSent < conn.out.size()) {
        ssize_t n = ::send(conn.fd, conn.out.data() + conn.outSent, conn.out.size() - conn.outSent,
                           MSG_NOSIGNAL);
        if (n > 0) {
            conn.outSent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
    conn.out.clear();
    conn.outSent = 0;
    return true;
}

void DeviceServer::Impl::drop(ClientId id) {
    auto it = clients.find(id);
    if (it == clients.end()) {
        return;
    }
    ::close(it->second.fd);
    clients.erase(it);
    if (onDisconnect) {
        onDisconnect(id);
    }
}

}  // namespace kova::platform
