// The device server against clients that do not play by the rules: one that sends and never
// reads, one that stops in the middle of a frame, too many connections, and a flood at the
// descriptor limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "platform/DeviceClient.h"
#include "platform/DeviceServer.h"
#include "platform/Paths.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace kova::platform {
namespace {

using testsupport::TempRoot;
using testsupport::waitUntil;

constexpr uint32_t kEcho = 0x00220004;
constexpr uint32_t kBlock = 0x00220014;  // answers 0xFFFF bytes of bulk data, as a block read
constexpr uint32_t kStats = 0x00220018;  // answers the server's loop turns and connection counts
constexpr uint32_t kBlockLength = 0xFFFF;

DeviceRequest echo(std::vector<uint8_t> input) {
    DeviceRequest request;
    request.controlCode = kEcho;
    request.outputLength = static_cast<uint32_t>(input.size());
    request.input = std::move(input);
    return request;
}

DeviceReply echoReply(const DeviceRequest &request) {
    DeviceReply reply;
    reply.output.assign(request.input.rbegin(), request.input.rend());
    reply.bytesReturned = static_cast<uint32_t>(reply.output.size());
    return reply;
}

bool echoes(DeviceHandle &handle, std::vector<uint8_t> input) {
    auto reply = handle.control(echo(input));
    return reply.ok() && reply->output == std::vector<uint8_t>(input.rbegin(), input.rend());
}

sockaddr_un socketAddress(const std::string &name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = paths::deviceSocket(name).string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

int rawConnect(const std::string &name, int flags = 0) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    sockaddr_un address = socketAddress(name);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A server on its own thread with the limits a test gives, answering echo and block reads.
class LimitedServer : public ::testing::Test {
  protected:
    void start(DeviceServerLimits limits) {
        server = std::make_unique<DeviceServer>(
            [this](ClientId, const DeviceRequest &request) {
                std::lock_guard lock(mutex);
                if (request.controlCode == kBlock) {
                    ++blocksRead;
                    DeviceReply reply;
                    reply.bulk.assign(kBlockLength, 0x5A);
                    return reply;
                }
                return echoReply(request);
            },
            [this](ClientId) {
                std::lock_guard lock(mutex);
                ++disconnects;
            },
            limits);
        ASSERT_TRUE(server->create().ok());
        ASSERT_TRUE(server->bindAt(paths::deviceSocket("limited")).ok());
        ASSERT_TRUE(server->listen().ok());
        thread = std::thread([this] { server->serve(); });
    }

    void TearDown() override {
        if (server) {
            server->stop();
            thread.join();
            server.reset();
        }
    }

    int count(const int &counter) {
        std::lock_guard lock(mutex);
        return counter;
    }

    TempRoot root;
    std::unique_ptr<DeviceServer> server;
    std::thread thread;
    std::mutex mutex;
    int blocksRead = 0;
    int disconnects = 0;
};

TEST_F(LimitedServer, AClientThatNeverReadsItsRepliesIsHeldBackWhileAnotherIsServed) {
    DeviceServerLimits limits;
    start(limits);
    // A thousand block reads sent at once, none of the replies read for now: kept whole,
    // they would be 64 MB.
    constexpr int kPipelined = 1000;
    int greedy = rawConnect("limited");
    ASSERT_GE(greedy, 0);
    std::vector<uint8_t> requests;
    for (int i = 0; i < kPipelined; ++i) {
        auto frame = encodeRequest(DeviceRequest{kBlock, {}, 0, {}});
        requests.insert(requests.end(), frame.begin(), frame.end());
    }
    ASSERT_EQ(::send(greedy, requests.data(), requests.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(requests.size()));
    ASSERT_TRUE(waitUntil([&] { return count(blocksRead) > 0; }, 10000));

    auto polite = DeviceHandle::open("limited");
    ASSERT_TRUE(polite.ok());
    for (uint8_t i = 0; i < 100; ++i) {
        ASSERT_TRUE(echoes(*polite, {i, 1, 2})) << "call " << int(i);
    }
    // The server stopped carrying out the greedy client's requests once its replies piled
    // up, and held no more than its bound for it.
    EXPECT_LT(count(blocksRead), 100);
    EXPECT_LE(server->stats().peakConnectionBytes, connectionByteBound(limits));

    // Held back, not lost: once the client reads, every reply arrives whole.
    std::vector<uint8_t> reply(kFrameHeaderSize + kBlockLength);
    for (int i = 0; i < kPipelined; ++i) {
        ASSERT_EQ(::recv(greedy, reply.data(), reply.size(), MSG_WAITALL),
                  static_cast<ssize_t>(reply.size()))
            << "reply " << i;
        auto header = decodeReplyHeader(
            std::span<const uint8_t, kFrameHeaderSize>(reply.data(), kFrameHeaderSize));
        ASSERT_TRUE(header.has_value());
        ASSERT_EQ(header->bulkLength, kBlockLength);
    }
    ::close(greedy);
    EXPECT_EQ(count(blocksRead), kPipelined);
    EXPECT_LE(server->stats().peakConnectionBytes, connectionByteBound(limits));
}

TEST_F(LimitedServer, AFrameLeftUnfinishedIsClosedAtItsDeadline) {
    DeviceServerLimits limits;
    limits.frameStallMs = 50;
    start(limits);
    auto full = encodeRequest(echo(std::vector<uint8_t>(1000, 7)));
    struct Case {
        const char *what;
        size_t sent;
    };
    const Case cases[] = {{"header cut short", 7}, {"body cut short", kFrameHeaderSize + 10}};
    int closed = 0;
    for (const Case &c : cases) {
        int fd = rawConnect("limited");
        ASSERT_GE(fd, 0);
        // Should the server never close it, the read below gives up after 10 s and fails.
        timeval patience{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        ASSERT_EQ(::send(fd, full.data(), c.sent, MSG_NOSIGNAL), static_cast<ssize_t>(c.sent));
        uint8_t byte;
        EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << c.what << ": the server should close it";
        ::close(fd);
        ++closed;
        EXPECT_EQ(server->stats().stalledConnections, static_cast<uint64_t>(closed)) << c.what;
    }
    // Closing a stalled connection is reported like any other end, once.
    EXPECT_TRUE(waitUntil([&] { return count(disconnects) == closed; }, 5000));
    // A frame completed within its time is carried out.
    int fd = rawConnect("limited");
    ASSERT_EQ(::send(fd, full.data(), 100, MSG_NOSIGNAL), 100);
    ASSERT_EQ(::send(fd, full.data() + 100, full.size() - 100, MSG_NOSIGNAL),
              static_cast<ssize_t>(full.size() - 100));
    std::vector<uint8_t> reply(kFrameHeaderSize + 1000);
    EXPECT_EQ(::recv(fd, reply.data(), reply.size(), MSG_WAITALL),
              static_cast<ssize_t>(reply.size()));
    ::close(fd);
}

TEST_F(LimitedServer, ConnectionsOverACapAreRefusedUntilOthersLeave) {
    struct Case {
        const char *what;
        size_t inAll;
        size_t perUser;
    };
    const Case cases[] = {{"cap in all", 3, 10}, {"cap per user", 10, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        start(DeviceServerLimits{.maxConnections = c.inAll, .maxConnectionsPerUser = c.perUser});
        std::vector<DeviceHandle> admitted;
        for (uint8_t i = 0; i < 3; ++i) {
            auto handle = DeviceHandle::open("limited");
            ASSERT_TRUE(handle.ok());
            ASSERT_TRUE(echoes(*handle, {i}));
            admitted.push_back(*handle);
        }
        auto extra = DeviceHandle::open("limited");
        ASSERT_TRUE(extra.ok());
        EXPECT_FALSE(echoes(*extra, {9})) << "a connection over the cap was served";
        EXPECT_GE(server->stats().refusedConnections, 1u);
        EXPECT_EQ(server->stats().connections, 3u);

        admitted.front().close();
        admitted.erase(admitted.begin());
        EXPECT_TRUE(waitUntil(
            [] {
                auto next = DeviceHandle::open("limited");
                return next.ok() && echoes(*next, {4, 5});
            },
            5000));
        for (DeviceHandle &handle : admitted) {
            EXPECT_TRUE(echoes(handle, {6}));
        }
    }
}

// The server's counts as a stats request answers them.
struct Counts {
    uint64_t loopTurns = 0;
    uint64_t connections = 0;
    uint64_t refused = 0;
};

std::optional<Counts> askCounts(DeviceHandle &handle) {
    auto reply = handle.control(DeviceRequest{kStats, {}, sizeof(Counts), {}});
    if (!reply.ok() || reply->output.size() != sizeof(Counts)) {
        return std::nullopt;
    }
    Counts counts;
    std::memcpy(&counts, reply->output.data(), sizeof counts);
    return counts;
}

// Runs a server in a child process whose descriptors are nearly all taken, as in a process
// at its limit; killed when the test ends.
class ServerAtTheDescriptorLimit {
  public:
    ServerAtTheDescriptorLimit() {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            serveAtTheLimit(ready[1]);
        }
        ::close(ready[1]);
        char byte = 0;
        started_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~ServerAtTheDescriptorLimit() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return started_; }

  private:
    [[noreturn]] static void serveAtTheLimit(int readyFd) {
        rlimit limit{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            ::_exit(2);
        }
        DeviceServer *self = nullptr;
        DeviceServer server([&self](ClientId, const DeviceRequest &request) {
            if (request.controlCode != kStats) {
                return echoReply(request);
            }
            DeviceServer::Stats stats = self->stats();
            Counts counts{stats.loopTurns, stats.connections, stats.refusedConnections};
            DeviceReply reply;
            reply.output.resize(sizeof counts);
            std::memcpy(reply.output.data(), &counts, sizeof counts);
            return reply;
        });
        self = &server;
        if (!server.create().ok() || !server.bindAt(paths::deviceSocket("flood")).ok() ||
            !server.listen().ok()) {
            ::_exit(3);
        }
        // The rest of the process has taken every descriptor but three.
        std::vector<int> taken;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
            taken.push_back(fd);
        }
        for (int i = 0; i < 3 && !taken.empty(); ++i) {
            ::close(taken.back());
            taken.pop_back();
        }
        char byte = 1;
        (void)!::write(readyFd, &byte, 1);
        ::close(readyFd);
        server.serve();
        ::_exit(0);
    }

    pid_t pid_ = -1;
    bool started_ = false;
};

TEST(DeviceServerFlood, AtTheDescriptorLimitTheServerDoesNotSpinAndLetsNewClientsInLater) {
    TempRoot root;
    std::filesystem::create_directories(paths::runDir());
    ServerAtTheDescriptorLimit child;
    ASSERT_TRUE(child.started());
    auto watcher = DeviceHandle::open("flood");
    ASSERT_TRUE(watcher.ok());
    ASSERT_TRUE(askCounts(*watcher).has_value());

    // Far more connections than the server has descriptors for; connects the backlog cannot
    // take fail at once instead of waiting.
    std::vector<int> flood;
    for (int i = 0; i < 200; ++i) {
        int fd = rawConnect("flood", SOCK_NONBLOCK);
        if (fd >= 0) {
            flood.push_back(fd);
        }
    }
    ASSERT_GT(flood.size(), 10u);
    // Every connection that got through is either served or taken and closed.
    EXPECT_TRUE(waitUntil(
        [&] {
            auto counts = askCounts(*watcher);
            return counts && counts->connections - 1 + counts->refused == flood.size();
        },
        5000));

    // While the flooders sit idle the loop waits: a handful of turns, where a spinning loop
    // makes hundreds of thousands.
    auto before = askCounts(*watcher);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto after = askCounts(*watcher);
    ASSERT_TRUE(before && after);
    EXPECT_LT(after->loopTurns - before->loopTurns, 50u);
    EXPECT_TRUE(echoes(*watcher, {1, 2}));

    for (int fd : flood) {
        ::close(fd);
    }
    EXPECT_TRUE(waitUntil(
        [] {
            auto next = DeviceHandle::open("flood");
            return next.ok() && echoes(*next, {3, 4});
        },
        5000));
}

}  // namespace
}  // namespace kova::platform
