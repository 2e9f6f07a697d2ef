#include "platform/DeviceServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/Clock.h"
#include "platform/DeviceRingService.h"
#include "platform/TurnLock.h"
#include "platform/SystemGroup.h"

namespace kova::platform {

namespace fs = std::filesystem;

namespace {

// Connections taken from the backlog in one turn of the loop, so a flood of connects does not
// keep the loop from the connections it already has.
constexpr int kAcceptsPerTurn = 64;
// How long the listening socket is left alone after accept failed in a way the server cannot
// remedy at once (no spare descriptor, no kernel memory).
constexpr int64_t kAcceptBackoffMs = 100;
// Buffers larger than this are given back once they are empty.
constexpr size_t kKeepBufferBytes = 64 * 1024;
// Bytes read from a socket in one call.
constexpr size_t kReadChunk = 64 * 1024;

int64_t nowMs() {
    timespec now = monotonicNow();
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// One connection: bytes received but not yet carried out, and reply bytes not yet sent.
struct Connection {
    int fd = -1;
    uid_t uid = 0;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;  // out[outSent..] is still to be sent
    size_t outSent = 0;
    bool closeAfterSend = false;
    // in begins with a frame that has not arrived whole, being read since partialSince.
    bool partial = false;
    int64_t partialSince = 0;
    // Serves the connection's shared ring once the client has asked for one.
    std::unique_ptr<DeviceRingService> ring;

    size_t pendingOut() const { return out.size() - outSent; }
    size_t heldBytes() const { return in.capacity() + out.capacity(); }
};

// Appends to a buffer whose size never passes ceiling, so that growing it never reserves
// more than the ceiling either.
void append(std::vector<uint8_t> &buffer, const uint8_t *data, size_t n, size_t ceiling) {
    size_t needed = buffer.size() + n;
    if (needed > buffer.capacity()) {
        buffer.reserve(std::max(needed, std::min(2 * buffer.capacity(), ceiling)));
    }
    buffer.insert(buffer.end(), data, data + n);
}

void releaseIfEmpty(std::vector<uint8_t> &buffer) {
    if (buffer.empty() && buffer.capacity() > kKeepBufferBytes) {
        std::vector<uint8_t>().swap(buffer);
    }
}

DeviceReply refusal(uint32_t status) {
    DeviceReply reply;
    reply.status = status;
    return reply;
}

void raisePeak(std::atomic<uint64_t> &peak, uint64_t value) {
    if (value > peak.load(std::memory_order_relaxed)) {
        peak.store(value, std::memory_order_relaxed);
    }
}

}  // namespace

struct DeviceServer::Impl {
    Handler handler;
    DisconnectHandler onDisconnect;
    DeviceServerLimits limits;
    int listenFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    // Given up when accept fails for want of descriptors, to take and close the waiting
    // connection; reopened right after.
    int spareFd = -1;
    fs::path path;
    bool bound = false;
    std::atomic<bool> stopping{false};
    std::map<ClientId, Connection> clients;
    std::map<uid_t, size_t> userConnections;
    size_t connectionCap = 0;
    int64_t listenerPausedUntil = 0;
    ClientId nextId = 1;

    std::atomic<uint64_t> loopTurns{0};
    std::atomic<uint64_t> connectionCount{0};
    std::atomic<uint64_t> refused{0};
    std::atomic<uint64_t> stalled{0};
    std::atomic<uint64_t> peakConnectionBytes{0};
    std::atomic<uint64_t> ringCount{0};
    // Every request and every end of a connection goes through the handlers one at a time,
    // in the order they were asked for, whether it came from the loop or from a ring.
    TurnLock turn;

    size_t descriptorCap() const;
    bool reading(const Connection &conn) const;
    bool backedUp(const Connection &conn) const { return conn.pendingOut() > limits.replyBacklog; }
    // The next request can be carried out now, without reading anything more.
    bool requestReady(const Connection &conn) const;
    int pollTimeout(int64_t now) const;

    void accept(int64_t now);
    void admit(int fd);
    bool shedWaitingConnection();
    // One turn of one connection; false when the connection has ended.
    bool service(ClientId id, Connection &conn, short revents, int64_t now);
    // Reads what the client sent, up to one maximal frame held; false when the connection
    // has ended.
    bool receive(Connection &conn);
    bool send(Connection &conn);
    void answer(ClientId id, Connection &conn);
    // Carries out one request with the handler, in its turn; when wanted is given, only if it
    // still holds once the turn has come.
    std::optional<DeviceReply> carryOut(ClientId id, const DeviceRequest &request,
                                        const std::function<bool()> &wanted = {});
    // Answers a client's set-up frame: a ring and its descriptor, or a refusal.
    void setUpRing(ClientId id, Connection &conn);
    void stopRings();
    void drop(ClientId id);
};

DeviceServer::DeviceServer(Handler handler, DisconnectHandler onDisconnect,
                           DeviceServerLimits limits)
    : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    impl_->onDisconnect = std::move(onDisconnect);
    impl_->limits = limits;
    impl_->limits.framesPerTurn = std::max(1u, limits.framesPerTurn);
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
    if (impl_->spareFd >= 0) {
        ::close(impl_->spareFd);
    }
}

const fs::path &DeviceServer::path() const {
    return impl_->path;
}

DeviceServer::Stats DeviceServer::stats() const {
    Stats stats;
    stats.loopTurns = impl_->loopTurns.load(std::memory_order_relaxed);
    stats.connections = impl_->connectionCount.load(std::memory_order_relaxed);
    stats.refusedConnections = impl_->refused.load(std::memory_order_relaxed);
    stats.stalledConnections = impl_->stalled.load(std::memory_order_relaxed);
    stats.peakConnectionBytes = impl_->peakConnectionBytes.load(std::memory_order_relaxed);
    stats.rings = impl_->ringCount.load(std::memory_order_relaxed);
    return stats;
}

Status DeviceServer::create() {
    if (impl_->wakeRead < 0) {
        return Error{winerror::kGenFailure, "cannot create the server's wake-up pipe"};
    }
    impl_->listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (impl_->listenFd < 0) {
        return errnoError("cannot create a device socket");
    }
    impl_->spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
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
    struct stat existing {};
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
    giveToSystemGroup(path);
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
    impl_->connectionCap = std::min(impl_->limits.maxConnections, impl_->descriptorCap());
    std::vector<pollfd> fds;
    std::vector<ClientId> ids;
    while (!impl_->stopping.load()) {
        impl_->loopTurns.fetch_add(1, std::memory_order_relaxed);
        int64_t now = nowMs();
        fds.clear();
        ids.clear();
        fds.push_back({impl_->wakeRead, POLLIN, 0});
        fds.push_back({impl_->listenFd, short(now < impl_->listenerPausedUntil ? 0 : POLLIN), 0});
        for (auto &[id, conn] : impl_->clients) {
            short events = impl_->reading(conn) ? POLLIN : 0;
            if (conn.pendingOut() > 0) {
                events |= POLLOUT;
            }
            fds.push_back({conn.fd, events, 0});
            ids.push_back(id);
        }
        if (::poll(fds.data(), fds.size(), impl_->pollTimeout(now)) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        now = nowMs();
        if (fds[1].revents & POLLIN) {
            impl_->accept(now);
        }
        // Every connection gets its turn, not only those with an event: requests held back
        // by the per-turn share, and stall deadlines, need no event.
        for (size_t i = 0; i < ids.size(); ++i) {
            auto it = impl_->clients.find(ids[i]);
            if (!impl_->service(ids[i], it->second, fds[i + 2].revents, now)) {
                impl_->drop(ids[i]);
            }
        }
    }
    // Nothing is carried out once serve() has returned.
    impl_->stopRings();
}

size_t DeviceServer::Impl::descriptorCap() const {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return SIZE_MAX;
    }
    return limit.rlim_cur > kReservedDescriptors ? limit.rlim_cur - kReservedDescriptors : 1;
}

bool DeviceServer::Impl::reading(const Connection &conn) const {
    return !conn.closeAfterSend && !backedUp(conn) && conn.in.size() < kMaxFrameSize;
}

bool DeviceServer::Impl::requestReady(const Connection &conn) const {
    if (conn.closeAfterSend || backedUp(conn) || conn.in.size() < kFrameHeaderSize) {
        return false;
    }
    std::span<const uint8_t, kFrameHeaderSize> headerBytes(conn.in.data(), kFrameHeaderSize);
    auto header = decodeRequestHeader(headerBytes);
    // A malformed header is answered (refused) at once too.
    return !header || conn.in.size() >= kFrameHeaderSize + requestBodyLength(*header);
}

int DeviceServer::Impl::pollTimeout(int64_t now) const {
    int64_t timeout = -1;
    auto within = [&](int64_t deadline) {
        int64_t left = std::max<int64_t>(0, deadline - now);
        timeout = timeout < 0 ? left : std::min(timeout, left);
    };
    if (now < listenerPausedUntil) {
        within(listenerPausedUntil);
    }
    for (const auto &[id, conn] : clients) {
        if (requestReady(conn)) {
            return 0;
        }
        if (conn.partial && reading(conn)) {
            within(conn.partialSince + limits.frameStallMs);
        }
    }
    return static_cast<int>(std::min<int64_t>(timeout, INT32_MAX));
}

void DeviceServer::Impl::accept(int64_t now) {
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            admit(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        }
        if ((errno == EMFILE || errno == ENFILE) && shedWaitingConnection()) {
            continue;
        }
        // Nothing to be done about it now: leave the listener alone for a while rather than
        // be woken by it again at once.
        listenerPausedUntil = now + kAcceptBackoffMs;
        return;
    }
}

bool DeviceServer::Impl::shedWaitingConnection() {
    if (spareFd < 0) {
        spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (spareFd < 0) {
            return false;
        }
    }
    ::close(spareFd);
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        refused.fetch_add(1, std::memory_order_relaxed);
        ::close(fd);
    }
    spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd >= 0;
}

void DeviceServer::Impl::admit(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    uid_t uid = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0
                    ? peer.uid
                    : static_cast<uid_t>(-1);
    size_t &ofUser = userConnections[uid];
    if (clients.size() >= connectionCap || ofUser >= limits.maxConnectionsPerUser) {
        if (ofUser == 0) {
            userConnections.erase(uid);
        }
        // Counted before the close, so whoever learns of the refusal also sees it counted.
        refused.fetch_add(1, std::memory_order_relaxed);
        ::close(fd);
        return;
    }
    ++ofUser;
    Connection conn;
    conn.fd = fd;
    conn.uid = uid;
    clients.emplace(nextId++, std::move(conn));
    connectionCount.store(clients.size(), std::memory_order_relaxed);
}

bool DeviceServer::Impl::service(ClientId id, Connection &conn, short revents, int64_t now) {
    if (revents & (POLLHUP | POLLERR)) {
        // The client has closed its end or the connection failed: nobody waits for the
        // replies any more, so nothing it sent is carried out.
        return false;
    }
    if ((revents & POLLOUT) && !send(conn)) {
        return false;
    }
    if ((revents & POLLIN) && !receive(conn)) {
        return false;
    }
    answer(id, conn);
    raisePeak(peakConnectionBytes, conn.heldBytes());
    if (!send(conn)) {
        return false;
    }
    if (conn.closeAfterSend && conn.pendingOut() == 0) {
        return false;
    }
    // A frame begun is timed only while the server reads the connection.
    bool waitingForRest = reading(conn) && !conn.in.empty() && !requestReady(conn);
    if (!waitingForRest) {
        conn.partial = false;
    } else if (!conn.partial) {
        conn.partial = true;
        conn.partialSince = now;
    } else if (now - conn.partialSince >= int64_t{limits.frameStallMs}) {
        stalled.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    releaseIfEmpty(conn.in);
    releaseIfEmpty(conn.out);
    return true;
}

bool DeviceServer::Impl::receive(Connection &conn) {
    // Everything the client has sent so far, up to one maximal frame held, is read before any
    // of it is carried out: when the stream ends behind it, the client has closed its end (it
    // gave up waiting, or died), and requests nobody waits for any more are not acted on.
    uint8_t buffer[kReadChunk];
    while (conn.in.size() < kMaxFrameSize) {
        size_t room = std::min(sizeof buffer, kMaxFrameSize - conn.in.size());
        ssize_t n = ::recv(conn.fd, buffer, room, 0);
        if (n > 0) {
            append(conn.in, buffer, static_cast<size_t>(n), kMaxFrameSize);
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
    return true;
}

void DeviceServer::Impl::answer(ClientId id, Connection &conn) {
    if (conn.outSent > 0) {
        conn.out.erase(conn.out.begin(),
                       conn.out.begin() + static_cast<std::ptrdiff_t>(conn.outSent));
        conn.outSent = 0;
    }
    const size_t outCeiling = limits.replyBacklog + kMaxFrameSize;
    auto queue = [&](const std::vector<uint8_t> &frame) {
        append(conn.out, frame.data(), frame.size(), outCeiling);
    };
    size_t consumed = 0;
    for (unsigned served = 0; served < limits.framesPerTurn && !conn.closeAfterSend &&
                              !backedUp(conn) && conn.in.size() - consumed >= kFrameHeaderSize;
         ++served) {
        std::span<const uint8_t, kFrameHeaderSize> headerBytes(conn.in.data() + consumed,
                                                               kFrameHeaderSize);
        // A set-up frame is honoured only as the one thing a connection without a ring has
        // sent and not yet been answered for; anywhere else the stream is out of step.
        if (isRingSetup(headerBytes) && !conn.ring && conn.out.empty() &&
            conn.in.size() == consumed + kFrameHeaderSize) {
            consumed += kFrameHeaderSize;
            setUpRing(id, conn);
            break;
        }
        auto header = decodeRequestHeader(headerBytes);
        if (!header) {
            // The stream can no longer be framed: refuse and end the connection.
            queue(encodeReply(refusal(winerror::kInvalidData)));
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

        queue(encodeReply(*carryOut(id, request)));
    }
    conn.in.erase(conn.in.begin(), conn.in.begin() + static_cast<std::ptrdiff_t>(consumed));
}

std::optional<DeviceReply> DeviceServer::Impl::carryOut(ClientId id, const DeviceRequest &request,
                                                       const std::function<bool()> &wanted) {
    // Whether the client still wants the reply is asked only after a wait for the turn: a
    // request taken at once is carried out without a look at its connection.
    const bool waited = turn.acquire();
    std::lock_guard inTurn(turn, std::adopt_lock);
    if (waited && wanted && !wanted()) {
        return std::nullopt;
    }
    DeviceReply reply;
    try {
        reply = handler(id, request);
    } catch (...) {
        reply = refusal(winerror::kGenFailure);
    }
    if (reply.output.size() > request.outputLength || reply.bulk.size() > kMaxBulkLength) {
        reply = refusal(winerror::kGenFailure);
    }
    return reply;
}

void DeviceServer::Impl::setUpRing(ClientId id, Connection &conn) {
    auto ring = DeviceRing::create();
    if (!ring) {
        // No ring to give: the client goes on over the socket.
        std::vector<uint8_t> frame = encodeReply(refusal(ring.error().code));
        append(conn.out, frame.data(), frame.size(), limits.replyBacklog + kMaxFrameSize);
        return;
    }
    std::vector<uint8_t> frame = encodeReply(DeviceReply{});
    iovec part{frame.data(), frame.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    const int ringFd = ring->fd();
    std::memcpy(CMSG_DATA(rights), &ringFd, sizeof ringFd);
    // Nothing else is queued on the connection, so the short reply goes out whole or, when
    // the client does not even take this one, the connection ends.
    ssize_t sent = ::sendmsg(conn.fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent != static_cast<ssize_t>(frame.size())) {
        conn.closeAfterSend = true;
        return;
    }
    ring->closeDescriptor();
    conn.ring = std::make_unique<DeviceRingService>(
        std::move(*ring), conn.fd,
        [this, id](const DeviceRequest &request, const std::function<bool()> &wanted) {
            return carryOut(id, request, wanted);
        });
    ringCount.fetch_add(1, std::memory_order_relaxed);
}

void DeviceServer::Impl::stopRings() {
    for (auto &[id, conn] : clients) {
        if (conn.ring) {
            conn.ring->stop();
        }
    }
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
    if (it->second.ring) {
        it->second.ring.reset();
        ringCount.fetch_sub(1, std::memory_order_relaxed);
    }
    ::close(it->second.fd);
    if (auto user = userConnections.find(it->second.uid);
        user != userConnections.end() && --user->second == 0) {
        userConnections.erase(user);
    }
    clients.erase(it);
    connectionCount.store(clients.size(), std::memory_order_relaxed);
    if (onDisconnect) {
        std::lock_guard inTurn(turn);
        onDisconnect(id);
    }
}

}  // namespace kova::platform
