#include "platform/DeviceRingService.h"

#include <poll.h>
#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kova::platform {

namespace {

using namespace std::chrono_literals;

// How long the server spins for the next request after answering one: a library call makes
// several requests in a row with microseconds between them.
constexpr auto kSpinFloor = 2us;
constexpr auto kSpinCeiling = 50us;
// The longest single sleep; waking changes nothing, it only bounds what a lost wake could
// cost.
constexpr auto kSleepSlice = 1s;

void writeReply(const DeviceRing &ring, const DeviceReply &reply) {
    std::vector<uint8_t> frame = encodeReply(reply);
    std::memcpy(ring.frame(), frame.data(), frame.size());
}

}  // namespace

DeviceRingService::DeviceRingService(DeviceRing ring, int socketFd, Serve serve)
    : ring_(std::move(ring)),
      socketFd_(socketFd),
      serve_(std::move(serve)),
      spin_(kSpinFloor, kSpinCeiling) {
    thread_ = std::thread([this] { run(); });
}

DeviceRingService::~DeviceRingService() {
    stop();
}

void DeviceRingService::stop() {
    stopping_.store(true);
    if (thread_.joinable()) {
        ring_.publish(RingState::Closed);
        ring_.wake();
        thread_.join();
        // A request the thread finished while stopping may have set its reply; the client
        // learns of the end all the same.
        ring_.publish(RingState::Closed);
        ring_.wake();
    }
}

bool DeviceRingService::clientGone() const {
    pollfd p{socketFd_, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool DeviceRingService::awaitRequest() {
    auto posted = [&] {
        return stopping_.load(std::memory_order_relaxed) || ring_.load() == RingState::Request;
    };
    if (spinUntil(posted, spin_.current())) {
        spin_.found();
        return !stopping_.load();
    }
    spin_.missed();
    while (!posted()) {
        ring_.serverSleeping().store(1, std::memory_order_seq_cst);
        uint32_t seen = ring_.state().load(std::memory_order_seq_cst);
        if (seen != static_cast<uint32_t>(RingState::Request) && !stopping_.load()) {
            ring_.sleepWhile(seen, kSleepSlice);
        }
        ring_.serverSleeping().store(0, std::memory_order_relaxed);
    }
    return !stopping_.load();
}

// Spinning for a client only pays while the two run on different processors; on the client's
// own processor each request costs two context switches instead, and the scheduler tends to
// keep such a pair together. So when the thread finds itself where its client last ran, it
// leaves that processor to the client. The client's number is a hint from shared memory:
// anything but this thread's own processor changes nothing.
void DeviceRingService::keepOffClientsProcessor() {
    const uint32_t client = ring_.clientProcessor().load(std::memory_order_relaxed);
    const int mine = ::sched_getcpu();
    if (mine < 0 || static_cast<uint32_t>(mine) != client || client >= CPU_SETSIZE) {
        return;
    }
    cpu_set_t allowed = startAffinity_;
    CPU_CLR(client, &allowed);
    if (CPU_COUNT(&allowed) > 0) {
        (void)::sched_setaffinity(0, sizeof allowed, &allowed);
    }
}

void DeviceRingService::run() {
    // The processors the thread may use at its start; the ones it keeps to later are these
    // less its client's. Without them the thread stays where the scheduler puts it.
    if (::sched_getaffinity(0, sizeof startAffinity_, &startAffinity_) != 0) {
        CPU_ZERO(&startAffinity_);
    }
    std::vector<uint8_t> body;
    while (awaitRequest()) {
        // The header is copied once and only the copy is trusted: the client can change the
        // area at any moment.
        uint8_t headerBytes[kFrameHeaderSize];
        std::memcpy(headerBytes, ring_.frame(), kFrameHeaderSize);
        auto header = decodeRequestHeader(std::span<const uint8_t, kFrameHeaderSize>(headerBytes));
        if (!header) {
            DeviceReply refusal;
            refusal.status = winerror::kInvalidData;
            writeReply(ring_, refusal);
            ring_.publish(RingState::Reply);
            ring_.wake();
            ::shutdown(socketFd_, SHUT_RDWR);
            return;
        }
        body.resize(requestBodyLength(*header));
        // copy_n, not memcpy: an empty body has no data pointer to copy into.
        std::copy_n(ring_.frame() + kFrameHeaderSize, body.size(), body.begin());
        std::optional<DeviceReply> reply =
            serve_(requestFromFrame(*header, body), [this] { return !clientGone(); });
        if (!reply) {
            return;  // the client went while the request waited for its turn
        }
        writeReply(ring_, *reply);
        ring_.publish(RingState::Reply);
        if (ring_.clientSleeping().load(std::memory_order_seq_cst) != 0) {
            ring_.wake();
        }
        keepOffClientsProcessor();
    }
}

}  // namespace kova::platform
