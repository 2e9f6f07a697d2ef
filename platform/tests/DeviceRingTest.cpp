// The shared request ring between a device handle and its server: the largest frames pass
// through it, the set-up frame is honoured only in its place, and the spin that both sides
// use before sleeping stays within its bounds.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "platform/DeviceClient.h"
#include "platform/DeviceRingClient.h"
#include "platform/DeviceServer.h"
#include "platform/Paths.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace kova::platform {
namespace {

using namespace std::chrono_literals;
using testsupport::TempRoot;

// The fixture's handler never looks at the control code, so this value only fills the field; a
// reply is judged by its data.
constexpr uint32_t kEcho = 0x00220004;

// A server on its own thread whose handler answers with the input and bulk data it got.
class RingServer : public ::testing::Test {
  protected:
    // The socket is bound and listening before the thread starts, so a test may connect at once: a
    // connection made before serve() gets going waits in the backlog.
    void SetUp() override {
        server = std::make_unique<DeviceServer>([](ClientId, const DeviceRequest &request) {
            DeviceReply reply;
            reply.output = request.input;
            // Cut to what the caller has room for, so an input longer than outputLength comes back
            // as its first outputLength bytes.
            reply.output.resize(std::min<size_t>(reply.output.size(), request.outputLength));
            reply.bytesReturned = static_cast<uint32_t>(reply.output.size());
            reply.bulk = request.bulk;
            return reply;
        });
        ASSERT_TRUE(server->create().ok());
        ASSERT_TRUE(server->bindAt(paths::deviceSocket("ringdev")).ok());
        ASSERT_TRUE(server->listen().ok());
        thread = std::thread([this] { server->serve(); });
    }

    void TearDown() override {
        // The order matters: stop() lets serve() return, join() waits for that, and only then may
        // the server be destroyed, since the thread uses it until it ends.
        server->stop();
        thread.join();
        server.reset();
    }

    // Gives a bare stream socket on which a test can put frames in an order it chooses. The caller
    // closes it.
    static int rawConnect() {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = paths::deviceSocket("ringdev").string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        return fd;
    }

    // The status words of the reply frames the server sends on fd until it closes it.
    static std::vector<uint32_t> statusesUntilClosed(int fd) {
        std::vector<uint32_t> statuses;
        // A stream keeps no frame boundaries, so one recv may end inside a frame. All bytes are
        // gathered first and split into frames afterwards.
        std::vector<uint8_t> received;
        uint8_t buffer[4096];
        for (;;) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            received.insert(received.end(), buffer, buffer + n);
        }
        size_t at = 0;
        while (received.size() - at >= kFrameHeaderSize) {
            auto header = decodeReplyHeader(
                std::span<const uint8_t, kFrameHeaderSize>(received.data() + at, kFrameHeaderSize));
            if (!header) {
                break;
            }
            statuses.push_back(header->word1);
            // Steps over the header and the body it announces to reach the next header. For the
            // one-byte echo reply below that is kFrameHeaderSize + 1.
            at += kFrameHeaderSize + replyBodyLength(*header);
        }
        return statuses;
    }

    TempRoot root;
    std::unique_ptr<DeviceServer> server;
    std::thread thread;
};

TEST_F(RingServer, TheLargestFramesPassThroughTheRing) {
    auto handle = DeviceHandle::open("ringdev");
    ASSERT_TRUE(handle.ok());
    DeviceRequest request;
    request.controlCode = kEcho;
    // Input, output and bulk data are all at their limits, so the request and its reply both reach
    // the largest size.
    request.input.resize(kMaxBufferLength);
    request.outputLength = kMaxBufferLength;
    request.bulk.resize(kMaxBulkLength);
    for (size_t i = 0; i < request.input.size(); ++i) {
        // Only the low byte is kept, so index 20 gives 260, stored as 4. The bulk data below uses
        // another factor and starts at 1, so buffers that were swapped or shifted would not
        // compare equal.
        request.input[i] = static_cast<uint8_t>(i * 13);
    }
    for (size_t i = 0; i < request.bulk.size(); ++i) {
        request.bulk[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    auto reply = handle->control(request, 30000);
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    // Without this check the test would pass just as well if the call had gone over the socket.
    EXPECT_TRUE(handle->sharedRing());
    EXPECT_EQ(reply->output, request.input);
    EXPECT_EQ(reply->bulk, request.bulk);
    // A small one after the largest: the frame area holds only what the last frame says.
    DeviceRequest small{kEcho, {1, 2, 3}, 3, {}};
    reply = handle->control(small, 30000);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply->output, small.input);
    EXPECT_TRUE(reply->bulk.empty());
    EXPECT_EQ(server->stats().rings, 1u);
    handle->close();
    // The server notices the closed handle on its own thread, so the count falls some time after
    // close() and has to be polled.
    EXPECT_TRUE(testsupport::waitUntil([&] { return server->stats().rings == 0; }, 10000));
}

TEST_F(RingServer, ASetUpFrameOutOfItsPlaceEndsTheConnection) {
    const std::vector<uint8_t> setup = encodeRingSetup();
    const std::vector<uint8_t> echo = encodeRequest(DeviceRequest{kEcho, {5}, 1, {}});
    struct Case {
        const char *what;
        bool ringFirst;
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> statuses;  // the replies before the server closes
    };
    // Both frames go out in a single send, so the second does not wait for an answer to the first.
    std::vector<uint8_t> setupThenEcho = setup;
    setupThenEcho.insert(setupThenEcho.end(), echo.begin(), echo.end());
    std::vector<uint8_t> echoThenSetup = echo;
    echoThenSetup.insert(echoThenSetup.end(), setup.begin(), setup.end());
    // Each list holds one status per reply. An echo ahead of the set-up is still answered with 0
    // before the refusal, while an echo behind it gets no reply at all, so the second case expects
    // one status and the third two.
    const Case cases[] = {
        {"a second set-up once the ring is there", true, setup, {winerror::kInvalidData}},
        {"a set-up with a request behind it", false, setupThenEcho, {winerror::kInvalidData}},
        {"a set-up behind a request", false, echoThenSetup, {0, winerror::kInvalidData}},
    };
    for (const Case &c : cases) {
        int fd = rawConnect();
        // This completes a proper set-up first, which makes the set-up frame sent below the second
        // one on the same connection.
        if (c.ringFirst) {
            auto ring = askForRing(fd, WaitDeadline::after(10s));
            ASSERT_TRUE(ring.ok() && ring->has_value()) << c.what;
        }
        // MSG_NOSIGNAL turns a send on a connection the server has already closed into an error
        // the assertion reports; otherwise SIGPIPE would end the test process.
        ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(c.bytes.size()))
            << c.what;
        // The call reads until the connection ends, so getting past it shows that the server
        // closed it, besides comparing the replies.
        EXPECT_EQ(statusesUntilClosed(fd), c.statuses) << c.what;
        ::close(fd);
    }
    // The server goes on serving.
    auto handle = DeviceHandle::open("ringdev");
    ASSERT_TRUE(handle.ok());
    auto reply = handle->control(DeviceRequest{kEcho, {9}, 1, {}}, 10000);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply->output, std::vector<uint8_t>{9});
}

TEST_F(RingServer, AHandleKeptOnTheSocketIsServedThere) {
    ::setenv("KOVA_DEVICE_RING", "0", 1);
    // The variable is set only around open(), so the choice of the socket has to be settled there
    // and still hold for the call made after it is unset.
    auto handle = DeviceHandle::open("ringdev");
    ::unsetenv("KOVA_DEVICE_RING");
    ASSERT_TRUE(handle.ok());
    auto reply = handle->control(DeviceRequest{kEcho, {4, 2}, 2, {7}}, 10000);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply->output, (std::vector<uint8_t>{4, 2}));
    EXPECT_EQ(reply->bulk, std::vector<uint8_t>{7});
    EXPECT_FALSE(handle->sharedRing());
    EXPECT_EQ(server->stats().rings, 0u);
}

TEST_F(RingServer, AnyProcessorHintFromTheClientLeavesItsRequestsServed) {
    int fd = rawConnect();
    auto ring = askForRing(fd, WaitDeadline::after(10s));
    ASSERT_TRUE(ring.ok());
    // Two separate questions: ok() says that the exchange worked, has_value() that a ring came out
    // of it.
    ASSERT_TRUE(ring->has_value());
    DeviceRing &area = **ring;
    // The hint is the client's to write: numbers no processor has, and this thread's own.
    const uint32_t hints[] = {0u, 1u, static_cast<uint32_t>(::sched_getcpu()), CPU_SETSIZE - 1,
                              CPU_SETSIZE, 0x7FFFFFFFu, 0xFFFFFFFFu};
    // Runs on across the hints: 7 hints with 20 requests each send the values 0 to 139 without
    // wrapping, so an old reply left in the frame area cannot pass for the new one.
    uint8_t value = 0;
    // CPU_SETSIZE - 1 is the last index a cpu_set_t can hold and CPU_SETSIZE the first beyond it;
    // 0xFFFFFFFF becomes -1 if taken as a signed int.
    for (uint32_t hint : hints) {
        SCOPED_TRACE(hint);
        for (int i = 0; i < 20; ++i, ++value) {
            const std::vector<uint8_t> frame = encodeRequest(DeviceRequest{kEcho, {value}, 1, {}});
            std::memcpy(area.frame(), frame.data(), frame.size());
            area.clientProcessor().store(hint);
            // The frame and the hint must be in place before this, because publishing the Request
            // state hands the area to the server. The test leaves the frame alone until the state
            // reads Reply; wake() follows for a server that has gone to sleep.
            area.publish(RingState::Request);
            area.wake();
            ASSERT_TRUE(testsupport::waitUntil([&] { return area.load() == RingState::Reply; },
                                               10000));
            auto header = decodeReplyHeader(
                std::span<const uint8_t, kFrameHeaderSize>(area.frame(), kFrameHeaderSize));
            ASSERT_TRUE(header.has_value());
            ASSERT_EQ(replyBodyLength(*header), 1u);
            EXPECT_EQ(area.frame()[kFrameHeaderSize], value);
        }
    }
    ::close(fd);
}

TEST(AdaptiveSpin, GrowsOnFindsAndShrinksOnMissesWithinItsBounds) {
    AdaptiveSpin spin(2us, 64us);
    EXPECT_EQ(spin.current(), 64us);
    // Each miss halves the spin: 64, 32, 16, 8, 4, 2. The lower bound is reached after five misses
    // and the other five must leave it there.
    for (int i = 0; i < 10; ++i) {
        spin.missed();
    }
    EXPECT_EQ(spin.current(), 2us);
    spin.found();
    EXPECT_EQ(spin.current(), 4us);
    // Each find doubles it: from 4 it takes four finds to reach 64, and the remaining six must not
    // pass the upper bound.
    for (int i = 0; i < 10; ++i) {
        spin.found();
    }
    EXPECT_EQ(spin.current(), 64us);
    spin.missed();
    EXPECT_EQ(spin.current(), 32us);
}

TEST(DeviceRingArea, AnAreaThatIsNotARingIsRefused) {
    // Too small.
    int small = ::memfd_create("not-a-ring", MFD_CLOEXEC);
    ASSERT_GE(small, 0);
    ASSERT_EQ(::ftruncate(small, 4096), 0);
    auto refused = DeviceRing::attach(small);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, winerror::kInvalidData);
    // Big enough, but without the layout.
    int blank = ::memfd_create("not-a-ring", MFD_CLOEXEC);
    ASSERT_GE(blank, 0);
    // A file extended by ftruncate reads as zeros, so the size is right here and the refusal has
    // to come from the contents.
    ASSERT_EQ(::ftruncate(blank, kRingSize), 0);
    refused = DeviceRing::attach(blank);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, winerror::kInvalidData);
    // A ring as the server makes it cannot be shrunk by whoever holds it.
    auto ring = DeviceRing::create();
    ASSERT_TRUE(ring.ok());
    // Touching a mapped page beyond the end of a shortened file raises SIGBUS, so a peer able to
    // shrink the file could bring down the other side.
    EXPECT_NE(::ftruncate(ring->fd(), 4096), 0);
    // The duplicate descriptor refers to the same memory file while ring keeps its own. A new ring
    // starts out Idle.
    auto attached = DeviceRing::attach(::dup(ring->fd()));
    ASSERT_TRUE(attached.ok());
    EXPECT_EQ(attached->load(), RingState::Idle);
}

}  // namespace
}  // namespace kova::platform
