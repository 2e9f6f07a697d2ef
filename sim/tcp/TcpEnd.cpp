/*
 * Moves bytes between a socket thread and the machine's line. The thread in run() makes the
 * connection, reads into inbox_ and sends from outbox_. On the machine's side service() turns
 * bursts from the line into wire bytes for outbox_, and inbox_ bytes into bursts that it transmits
 * when the port is idle. mutex_ guards both buffers and the connection's state, and a change of
 * generation_ tells service() that the connection it knew is no longer current. Each side rouses
 * the other: poke() writes a byte to a pipe the thread polls, wake_() calls the machine.
 */
#include "sim/tcp/TcpEnd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kova::sim::tcp {

namespace {

// Bytes of the peer's stream looked at per step, and the bursts that may wait for the line:
// together they bound the work a flooding peer can cause between two bursts on the line.
constexpr std::size_t kScanChunk = 256;
// Checked before a chunk is read, not after. One chunk can yield several bursts, so the list may
// grow past this number before reading stops.
constexpr std::size_t kMaxPendingBursts = 4;

void setNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The host has to be a dotted IPv4 address, the form parseTcpEndpoint() accepts; no name is looked
// up here.
sockaddr_in addressOf(const std::string &host, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    return address;
}

std::string textOf(const sockaddr_in &address) {
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}

// Empties the pipe, so any number of pokes counts as one wake-up. The descriptor must be
// non-blocking, or the last read would wait for another byte.
void drain(int fd) {
    uint8_t buffer[64];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

TcpEnd::TcpEnd(const std::string &lineName, const TcpEndpoint &endpoint, line::LinePort &port,
               bsc::CodeSet code, std::function<void()> wake)
    : lineName_(lineName),
      endpoint_(endpoint),
      port_(port),
      wake_(std::move(wake)),
      bridge_(code, protocol::kMaxBlockData) {}

platform::Result<std::unique_ptr<TcpEnd>> TcpEnd::start(const std::string &lineName,
                                                        const TcpEndpoint &endpoint,
                                                        line::LinePort &port, bsc::CodeSet code,
                                                        std::function<void()> wake) {
    // Each descriptor is stored in the object as soon as it exists, so an early return lets the
    // destructor close what was opened.
    std::unique_ptr<TcpEnd> end(new TcpEnd(lineName, endpoint, port, code, std::move(wake)));
    int pipeFds[2];
    if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
        return platform::errnoError("line " + lineName + ": pipe");
    }
    end->wakeRead_ = pipeFds[0];
    end->wakeWrite_ = pipeFds[1];
    if (endpoint.listen) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return platform::errnoError("line " + lineName + ": socket");
        }
        end->listenFd_ = fd;
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = addressOf(endpoint.host, endpoint.port);
        if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            listen(fd, 4) != 0) {
            return platform::errnoError("line " + lineName + ": " + endpoint.text());
        }
        // Asks for the address really bound: with port 0 the system has chosen one, and boundPort_
        // and state_ must show it.
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
        end->boundPort_ = ntohs(address.sin_port);
        // A peer may give up between poll() and accept4(); a blocking listener could then hold the
        // thread.
        setNonBlocking(fd);
        end->state_ = "listening " + textOf(address);
    } else {
        end->state_ = "connecting " + endpoint.host + ":" + std::to_string(endpoint.port);
    }
    // Started last, because run() uses the descriptors and state_ from its first pass. The raw
    // pointer stays valid when the unique_ptr is moved, since the object itself stays in place.
    end->thread_ = std::thread([e = end.get()] { e->run(); });
    return end;
}

TcpEnd::~TcpEnd() {
    // Set before the poke, so a thread roused by it finds the flag when it next tests its loop
    // condition.
    stopping_.store(true);
    poke();
    if (thread_.joinable()) {
        thread_.join();
    }
    // Closed only after the join, as run() uses them until it returns. Descriptors that were never
    // opened are still -1 and are skipped.
    for (int fd : {listenFd_, connFd_, wakeRead_, wakeWrite_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void TcpEnd::poke() {
    if (wakeWrite_ >= 0) {
        uint8_t one = 1;
        ssize_t written = write(wakeWrite_, &one, 1);
        (void)written;  // a full pipe already holds a wake-up
    }
}

std::string describe(const TcpEndStatus &s) {
    // A missing peer is shown as "-", so the field is never blank.
    return s.line + "  " + s.end + "  " + s.state + "  peer " +
           (s.peer.empty() ? std::string("-") : s.peer) + "  in " + std::to_string(s.bytesIn) +
           " bytes " + std::to_string(s.framesIn) + " frames  out " + std::to_string(s.bytesOut) +
           " bytes " + std::to_string(s.framesOut) + " frames  dropped " +
           std::to_string(s.droppedIn) + "  connections " + std::to_string(s.connections);
}

// ---- the thread ----

bool TcpEnd::connectOnce() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address = addressOf(endpoint_.host, endpoint_.port);
    int rc = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    if (rc != 0 && errno == EINPROGRESS) {
        // Waits up to 1000 ms (4 * 250) for the connection. The pipe is watched too, so that
        // stopping does not have to sit out the wait.
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeRead_, POLLIN, 0}};
        while (!stopping_.load() && poll(fds, 2, static_cast<int>(kReconnectMs) * 4) > 0 &&
               (fds[0].revents == 0)) {
            drain(wakeRead_);
        }
        // A socket also becomes ready when the attempt has failed; only SO_ERROR tells the two
        // apart. After a timeout revents is still 0, which counts as failure.
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        rc = fds[0].revents != 0 && error == 0 ? 0 : -1;
    }
    if (rc != 0) {
        close(fd);
        return false;
    }
    std::lock_guard lock(mutex_);
    connFd_ = fd;
    return true;
}

void TcpEnd::closeConnection() {
    {
        std::lock_guard lock(mutex_);
        if (connFd_ < 0) {
            return;
        }
        close(connFd_);
        connFd_ = -1;
        connected_ = false;
        // Bytes waiting in either direction belong to the peer that has gone. They are dropped
        // here so that the next peer does not receive or continue them.
        ++generation_;
        inbox_.clear();
        outbox_.clear();
        peer_.clear();
        state_ = endpoint_.listen
                     ? "listening " + endpoint_.host + ":" + std::to_string(boundPort_)
                     : "connecting " + endpoint_.host + ":" + std::to_string(endpoint_.port);
    }
    wake_();
}

void TcpEnd::run() {
    while (!stopping_.load()) {
        // While the thread runs, only the thread itself changes connFd_, so it can read it here
        // without the lock.
        if (!endpoint_.listen && connFd_ < 0) {
            if (!connectOnce()) {
                pollfd wakeFd{wakeRead_, POLLIN, 0};
                // The pause between attempts; a poke ends it early, so the destructor need not
                // wait it out.
                poll(&wakeFd, 1, static_cast<int>(kReconnectMs));
                drain(wakeRead_);
                continue;
            }
            int on = 1;
            setsockopt(connFd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            sockaddr_in address = addressOf(endpoint_.host, endpoint_.port);
            std::lock_guard lock(mutex_);
            connected_ = true;
            ++generation_;
            ++connections_;
            inbox_.clear();
            outbox_.clear();
            peer_ = textOf(address);
            state_ = "connected";
            wake_();
            continue;
        }
        pollfd fds[3];
        nfds_t count = 0;
        fds[count++] = {wakeRead_, POLLIN, 0};
        // -1 means the descriptor is not in this round's set, so its place in fds must not be
        // looked at.
        int listenAt = -1;
        int connAt = -1;
        if (listenFd_ >= 0) {
            listenAt = static_cast<int>(count);
            fds[count++] = {listenFd_, POLLIN, 0};
        }
        {
            std::lock_guard lock(mutex_);
            // A full inbox and nothing to send: the connection is left alone until the
            // machine has taken some of the inbox (it pokes then).
            if (connFd_ >= 0 && (inbox_.size() < kInboxLimit || !outbox_.empty())) {
                short events = 0;
                if (inbox_.size() < kInboxLimit) {
                    events |= POLLIN;
                }
                if (!outbox_.empty()) {
                    events |= POLLOUT;
                }
                connAt = static_cast<int>(count);
                fds[count++] = {connFd_, events, 0};
            }
        }
        if (poll(fds, count, -1) < 0) {
            continue;  // interrupted
        }
        if (fds[0].revents != 0) {
            drain(wakeRead_);
        }
        if (listenAt >= 0 && (fds[listenAt].revents & POLLIN) != 0) {
            sockaddr_in address{};
            socklen_t length = sizeof address;
            int fd = accept4(listenFd_, reinterpret_cast<sockaddr *>(&address), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                std::lock_guard lock(mutex_);
                // The listener stays in the poll set while a peer is connected, so a second one is
                // accepted and closed at once instead of waiting in the backlog.
                if (connFd_ >= 0) {
                    close(fd);  // one peer at a time
                } else {
                    int on = 1;
                    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    connFd_ = fd;
                    connected_ = true;
                    ++generation_;
                    ++connections_;
                    inbox_.clear();
                    outbox_.clear();
                    peer_ = textOf(address);
                    state_ = "connected";
                    wake_();
                }
            }
        }
        if (connAt < 0) {
            continue;
        }
        short revents = fds[connAt].revents;
        if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            uint8_t buffer[4096];
            std::size_t room = 0;
            {
                std::lock_guard lock(mutex_);
                // The inner min keeps the unsigned subtraction from wrapping. With 65000 bytes
                // waiting, 536 may still be read. The room cannot shrink after the lock is
                // released, because only this thread adds to inbox_.
                room = std::min(sizeof buffer, kInboxLimit - std::min(kInboxLimit, inbox_.size()));
            }
            ssize_t n = room > 0 ? read(connFd_, buffer, room) : -1;
            // A read of 0 means the peer has closed its side. Without room nothing was read, so
            // errno says nothing and is not consulted.
            if (n == 0 || (n < 0 && room > 0 && errno != EAGAIN && errno != EINTR)) {
                closeConnection();
                continue;
            }
            if (n > 0) {
                {
                    std::lock_guard lock(mutex_);
                    inbox_.insert(inbox_.end(), buffer, buffer + n);
                    bytesIn_ += static_cast<uint64_t>(n);
                }
                wake_();
            }
        }
        if ((revents & POLLOUT) != 0) {
            std::lock_guard lock(mutex_);
            // The socket may take only a part; the rest stays at the front for the next POLLOUT.
            // MSG_NOSIGNAL turns a vanished peer into an error result instead of a SIGPIPE that
            // could end the process.
            ssize_t n = send(connFd_, outbox_.data(), outbox_.size(), MSG_NOSIGNAL);
            if (n > 0) {
                outbox_.erase(outbox_.begin(), outbox_.begin() + n);
                bytesOut_ += static_cast<uint64_t>(n);
            }
        }
    }
}

// ---- the machine's side ----

void TcpEnd::service(uint64_t nowUs) {
    uint64_t generation = 0;
    bool connected = false;
    {
        std::lock_guard lock(mutex_);
        generation = generation_;
        connected = connected_;
    }
    // The number is compared, not the flag: if a peer leaves and another connects between two
    // calls, connected_ is true both times but the generation has gone from 1 to 3. The half-read
    // frames and waiting bursts of the old peer must go.
    if (generation != seenGeneration_) {
        seenGeneration_ = generation;
        bridge_.reset();
        pendingBursts_.clear();
        // Detached even if a new peer is already there, so the port starts again from a clean
        // attach.
        if (attached_) {
            port_.detach();
        }
        if (connected) {
            port_.attach();
            port_.setDtr(true);
        }
        attached_ = connected;
    }

    bool toPeer = false;
    for (std::vector<uint8_t> &burst : port_.takeArrived(nowUs)) {
        std::vector<uint8_t> wire = bridge_.fromLine(burst);
        if (wire.empty()) {
            continue;
        }
        std::lock_guard lock(mutex_);
        // The thread may have lost or replaced the connection since the check above. Bytes meant
        // for the old peer are then dropped rather than sent to the new one.
        if (connected_ && generation_ == seenGeneration_) {
            outbox_.insert(outbox_.end(), wire.begin(), wire.end());
            toPeer = true;
        }
    }

    bool tookFromFull = false;
    while (pendingBursts_.size() < kMaxPendingBursts) {
        std::vector<uint8_t> chunk;
        {
            std::lock_guard lock(mutex_);
            if (inbox_.empty() || generation_ != seenGeneration_) {
                break;
            }
            // Remembered before the erase: one chunk brings a full inbox from 65536 to 65280
            // bytes, and afterwards nothing shows that the thread had stopped reading.
            tookFromFull = tookFromFull || inbox_.size() >= kInboxLimit;
            std::size_t n = std::min(kScanChunk, inbox_.size());
            chunk.assign(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(n));
            inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(n));
        }
        for (std::vector<uint8_t> &burst : bridge_.fromWire(chunk)) {
            pendingBursts_.push_back(std::move(burst));
        }
    }
    // One burst at a time: the next goes when the line has carried the previous one.
    while (!pendingBursts_.empty() && port_.idleAt() <= nowUs) {
        // A rate of 0 means the line's own clock. Sending moves idleAt() to the end of this burst,
        // which holds back the next one.
        port_.transmit(nowUs, pendingBursts_.front(), 0);
        pendingBursts_.erase(pendingBursts_.begin());
    }
    // The thread sleeps in poll() without a timeout, on a set chosen before these changes. Without
    // the poke it would not notice new output or fresh room until something else woke it.
    if (toPeer || tookFromFull) {
        poke();
    }
}

// The earlier of the next arrival from the line and the moment the port can take a waiting burst.
// Bytes newly read from the peer are not covered here; for those the thread calls wake_().
std::optional<uint64_t> TcpEnd::nextWakeup() const {
    std::optional<uint64_t> next = port_.nextArrival();
    if (!pendingBursts_.empty()) {
        uint64_t idle = port_.idleAt();
        next = next ? std::min(*next, idle) : idle;
    }
    return next;
}

TcpEndStatus TcpEnd::status() const {
    // One lock for the whole copy, so state, peer and the unsent count belong to the same
    // connection.
    std::lock_guard lock(mutex_);
    TcpEndStatus s;
    s.line = lineName_;
    s.end = port_.name();
    s.state = state_;
    s.peer = peer_;
    s.bytesIn = bytesIn_;
    s.bytesOut = bytesOut_;
    s.framesIn = bridge_.framesFromPeer();
    s.framesOut = bridge_.framesToPeer();
    s.droppedIn = bridge_.droppedWireBytes();
    s.connections = connections_;
    s.localPort = boundPort_;
    s.unsent = outbox_.size();
    return s;
}

}  // namespace kova::sim::tcp
