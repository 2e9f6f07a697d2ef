// kovad's device channel as clients meet it: requests through each client's shared ring, the
// socket as the way back, and clients that break the rules of the ring or die in the middle
// of a request while others go on being served.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <thread>

#include "common/protocol/DriverRequests.h"
#include "common/protocol/LittleEndian.h"
#include "platform/DeviceClient.h"
#include "platform/DeviceRingClient.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "tests/support/RunningSystem.h"

namespace kova {
namespace {

using namespace protocol;
using namespace std::chrono_literals;
using platform::DeviceHandle;
using platform::DeviceReply;
using platform::DeviceRequest;
using platform::DeviceRing;
using platform::RingState;
using testsupport::RunningSystem;
using testsupport::TempRoot;

// The port and window here must agree with the registry values that SetUp writes for the driver:
// segment 0xD000 with offset 0 is address 0xD0000.
constexpr const char *kMachine = R"([machine]
pci_buses = 1

[card.a]
model = T380
io_port = 0x360
window = 0xD0000
)";

// A connection to kovad's socket made by hand, so a test can do what no device handle does.
class RawConnection {
  public:
    // Does not fail by itself: a refused connection only leaves connected() false, and the test
    // must check it. The copy of the path includes its terminating zero.
    RawConnection() {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = platform::paths::deviceSocket("kova").string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    // Closing the socket is how kovad learns that this client has gone, so the object must outlive
    // the use of its ring.
    ~RawConnection() { ::close(fd_); }

    bool connected() const { return connected_; }
    int fd() const { return fd_; }

    // True once kovad has closed its end.
    bool closedByServer() const {
        // recv returns 0 only at the end of the stream. With nothing to read it returns -1 without
        // waiting, and with data pending it takes one byte, so both count as still open and the
        // call can be repeated in a polling loop.
        char byte;
        return ::recv(fd_, &byte, 1, MSG_DONTWAIT) == 0;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

// Two layers are checked: the request for a ring can fail, or it can succeed without giving one.
// Both come back as an empty optional.
std::optional<DeviceRing> ringOf(const RawConnection &connection) {
    auto ring = platform::askForRing(connection.fd(), platform::WaitDeadline::after(10s));
    if (!ring || !*ring) {
        return std::nullopt;
    }
    return std::move(**ring);
}

// The frame is copied before the state becomes Request, because that state hands the memory to
// kovad: published first, kovad could read a half-written frame. The old state is not looked at,
// so a caller can post over an unread reply, which the tests below do on purpose.
void post(const DeviceRing &ring, const std::vector<uint8_t> &frame) {
    std::memcpy(ring.frame(), frame.data(), frame.size());
    ring.publish(RingState::Request);
    ring.wake();
}

// Each test gets its own folder, simulated machine and running driver with one card. The static
// helpers send single requests through a handle and turn failures into values that no test
// expects, so a lost reply shows up as a failed comparison.
class KovadChannel : public ::testing::Test {
  protected:
    void SetUp() override {
        // The registry values are written before the driver is started, so they are in place when
        // it comes up. A failed ASSERT here keeps the test body from running.
        platform::Registry registry;
        const std::string key = "SYSTEM\\CurrentControlSet\\Services\\KOVA\\Parameters\\kova0";
        for (auto [name, value] : {std::pair<const char *, uint32_t>{"io_port", 0x360},
                                   {"window_segment", 0xD000},
                                   {"window_offset", 0},
                                   {"window_size", 8192}}) {
            ASSERT_TRUE(registry.writeValue(key, name, value).ok());
        }
        system = std::make_unique<RunningSystem>(root, kMachine);
        ASSERT_TRUE(system->startDriver()) << system->driverOutput();
    }

    static DeviceHandle open() {
        auto handle = DeviceHandle::open("kova");
        EXPECT_TRUE(handle.ok());
        return handle.ok() ? *handle : DeviceHandle();
    }

    // The cards word: registered cards in the low half, present cards in the high half.
    static uint32_t cards(DeviceHandle &handle) {
        auto reply =
            handle.control(DeviceRequest{IOCTL_KOVA_GET_CARDS, {0xFF, 0, 0, 0}, 4, {}}, 10000);
        EXPECT_TRUE(reply.ok()) << (reply.ok() ? "" : reply.error().message);
        // 0xDEADBEEF stands for a failed call or a reply of the wrong size. A good answer here
        // looks like 0x00010001: one card registered, one present.
        return reply.ok() && reply->output.size() == 4 ? getU32(reply->output, 0) : 0xDEADBEEF;
    }

    // Serves both the register and the deregister code. The result is the second byte of the
    // two-byte reply, and 0xEE marks a failed call or a short reply.
    static uint8_t registration(DeviceHandle &handle, uint32_t code) {
        auto reply = handle.control(DeviceRequest{code, {0, 0}, 2, {}}, 10000);
        return reply.ok() && reply->output.size() == 2 ? reply->output[1] : 0xEE;
    }

    // A page of card memory written and read back through handle.
    static bool blockRoundTrip(DeviceHandle &handle, uint8_t seed) {
        // The pattern depends on the seed, so calls with different seeds cannot pass on data left
        // by an earlier one: seed 0x21 gives 0x21, 0x28, 0x2F and so on, wrapping at 256.
        std::vector<uint8_t> data(4096);
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<uint8_t>(seed + i * 7);
        }
        auto header = BlockRequest{0, static_cast<uint16_t>(data.size()), 0x0200, 0}.encode();
        auto written = handle.control(
            DeviceRequest{IOCTL_KOVA_WRITE_BLOCK, {header.begin(), header.end()}, 11, data}, 10000);
        auto read = handle.control(
            DeviceRequest{IOCTL_KOVA_READ_BLOCK, {header.begin(), header.end()}, 11, {}}, 10000);
        // ok() only says that a reply came back, while status is the driver's own result, so both
        // are needed before the data is compared.
        return written.ok() && written->status == 0 && read.ok() && read->status == 0 &&
               read->bulk == data;
    }

    // Declared before system, so it is destroyed after it: the folder outlasts the processes that
    // work in it.
    TempRoot root;
    std::unique_ptr<RunningSystem> system;
};

TEST_F(KovadChannel, HandlesUseTheSharedRingUnlessToldToKeepToTheSocket) {
    struct Case {
        const char *setting;
        bool ring;
    };
    for (Case c : {Case{nullptr, true}, Case{"1", true}, Case{"0", false}}) {
        if (c.setting == nullptr) {
            ::unsetenv("KOVA_DEVICE_RING");
        } else {
            ::setenv("KOVA_DEVICE_RING", c.setting, 1);
        }
        // The variable is set just for the opening and removed right after it, so it cannot leak
        // into the next case. The handle must keep the chosen way for all later requests.
        DeviceHandle handle = open();
        ::unsetenv("KOVA_DEVICE_RING");
        EXPECT_EQ(cards(handle), 0x00010000u) << (c.setting ? c.setting : "unset");
        EXPECT_EQ(handle.sharedRing(), c.ring) << (c.setting ? c.setting : "unset");
        EXPECT_EQ(registration(handle, IOCTL_KOVA_REGISTER_CARD), kRegisterFirstUser);
        EXPECT_TRUE(blockRoundTrip(handle, 0x21));
        // Deregistering as the last user resets the count, so the next round can expect to be the
        // first user again.
        EXPECT_EQ(registration(handle, IOCTL_KOVA_DEREGISTER_CARD), kDeregisterLastUser);
    }
}

TEST_F(KovadChannel, AClientKilledInTheMiddleOfRequestsLeavesNothingHeldAndOthersServed) {
    // Opened before the fork and used only by the parent. It is the observer that must keep
    // working when the other client dies.
    DeviceHandle survivor = open();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        // The child opens its own handle, because the registration has to belong to a connection
        // that ends with the child.
        auto handle = DeviceHandle::open("kova");
        bool registered =
            handle.ok() &&
            handle->control(DeviceRequest{IOCTL_KOVA_REGISTER_CARD, {0, 0}, 2, {}}).ok() &&
            handle->sharedRing();
        char state = registered ? 'R' : 'F';
        (void)!::write(ready[1], &state, 1);
        // Requests without a pause, so the kill finds one under way.
        auto header = BlockRequest{0, 8192, 0, 0}.encode();
        // The loop has no exit, so the child never returns into the test framework's code: the
        // kill ends it.
        for (;;) {
            (void)handle->control(
                DeviceRequest{IOCTL_KOVA_READ_BLOCK, {header.begin(), header.end()}, 11, {}});
        }
    }
    ::close(ready[1]);
    char state = 0;
    // The parent has closed its write end, so if the child dies before reporting, this read
    // returns 0 and the test fails at once instead of hanging.
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(state, 'R');
    // The survivor sees the child's registration, which proves that there is something to release
    // when the child is killed.
    EXPECT_EQ(cards(survivor), 0x00010001u);
    std::this_thread::sleep_for(20ms);  // let the child get well into its requests
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Its registration goes with its connection; the driver goes on serving the others.
    EXPECT_TRUE(testsupport::waitUntil([&] { return cards(survivor) == 0x00010000u; }, 10000));
    // Being the first user again confirms that the dead client's registration is gone. The count
    // is polled before this because kovad notices the closed connection in its own time.
    EXPECT_EQ(registration(survivor, IOCTL_KOVA_REGISTER_CARD), kRegisterFirstUser);
    EXPECT_TRUE(blockRoundTrip(survivor, 0x42));
    EXPECT_TRUE(open().control(DeviceRequest{IOCTL_KOVA_NULL, {}, 0, {}}, 10000).ok());
}

TEST_F(KovadChannel, AClientThatNeverReadsItsRepliesHoldsUpNoOtherClient) {
    // Over its ring: it posts request after request and never looks at a reply.
    RawConnection ringClient;
    ASSERT_TRUE(ringClient.connected());
    auto ring = ringOf(ringClient);
    ASSERT_TRUE(ring.has_value());
    const auto cardsFrame =
        platform::encodeRequest(DeviceRequest{IOCTL_KOVA_GET_CARDS, {0xFF, 0, 0, 0}, 4, {}});
    std::atomic<bool> stop{false};
    // The thread rewrites the same bytes each time, so a frame overwritten while kovad reads it is
    // still the same valid request. What is tested is the flood, not a torn frame.
    std::thread pusher([&] {
        while (!stop.load()) {
            post(*ring, cardsFrame);
        }
    });
    // Over the socket: it sends requests as fast as the socket takes them and reads nothing.
    RawConnection socketClient;
    ASSERT_TRUE(socketClient.connected());
    size_t sent = 0;
    // MSG_DONTWAIT makes send fail once the socket's buffers are full, which normally ends the
    // loop, and 20000 is the upper bound. MSG_NOSIGNAL turns a closed connection into an error
    // instead of a SIGPIPE that would end the test program.
    for (int i = 0; i < 20000; ++i) {
        ssize_t n = ::send(socketClient.fd(), cardsFrame.data(), cardsFrame.size(),
                           MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<size_t>(n);
    }
    EXPECT_GT(sent, 0u);

    DeviceHandle other = open();
    ASSERT_EQ(registration(other, IOCTL_KOVA_REGISTER_CARD), kRegisterFirstUser);
    // The one registration in each answer is this handle's own, as neither flooding client
    // registers. Both floods are still in place during these calls.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(cards(other), 0x00010001u) << "call " << i;
    }
    EXPECT_TRUE(blockRoundTrip(other, 0x63));
    // The thread uses ring, cardsFrame and stop by reference, so it has to be joined before they
    // go out of scope.
    stop.store(true);
    pusher.join();
}

TEST_F(KovadChannel, ARingFilledWithGarbageEndsOnlyThatClientsConnection) {
    DeviceHandle other = open();
    ASSERT_EQ(registration(other, IOCTL_KOVA_REGISTER_CARD), kRegisterFirstUser);
    // A fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937 random(16);
    auto noise = [&](size_t length) {
        std::vector<uint8_t> bytes(length);
        for (auto &b : bytes) {
            b = static_cast<uint8_t>(random());
        }
        return bytes;
    };
    // Builds a bare header with the right magic and a real request code, so nothing but the three
    // lengths at offsets 8, 12 and 16 can be the reason for a refusal. No body follows, whatever
    // the lengths say.
    auto withLengths = [](uint32_t input, uint32_t output, uint32_t bulk) {
        std::vector<uint8_t> frame(platform::kFrameHeaderSize);
        putU32(frame, 0, platform::kRequestMagic);
        putU32(frame, 4, IOCTL_KOVA_READ_BLOCK);
        putU32(frame, 8, input);
        putU32(frame, 12, output);
        putU32(frame, 16, bulk);
        return frame;
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> frame;
    };
    // The limits are tried one byte over, where an off-by-one would show, and the output length
    // also at the largest 32-bit value. The last two are well-formed frames that do not belong in
    // a ring as requests.
    const Case cases[] = {
        {"random bytes", noise(4096)},
        {"input longer than a buffer", withLengths(platform::kMaxBufferLength + 1, 11, 0)},
        {"output longer than a buffer", withLengths(11, 0xFFFFFFFF, 0)},
        {"bulk longer than the limit", withLengths(11, 11, platform::kMaxBulkLength + 1)},
        {"the set-up frame", platform::encodeRingSetup()},
        {"a reply frame", platform::encodeReply(DeviceReply{0, 4, {1, 2, 3, 4}, {}})},
    };
    for (const Case &c : cases) {
        // Each case needs a new connection, since kovad is expected to close the one that sent the
        // bad frame.
        RawConnection hostile;
        ASSERT_TRUE(hostile.connected()) << c.what;
        auto ring = ringOf(hostile);
        ASSERT_TRUE(ring.has_value()) << c.what;
        std::vector<uint8_t> frame = c.frame;
        // Short frames are filled with zeros to a whole header, so kovad judges just the bytes of
        // this case and not what the ring held before.
        frame.resize(std::max(frame.size(), platform::kFrameHeaderSize));
        post(*ring, frame);
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return ring->load() != RingState::Request; }, 10000))
            << c.what;
        // The refusal is in the ring; the ring may already be closed behind it.
        ASSERT_NE(ring->load(), RingState::Idle) << c.what;
        // The reply is read from the shared memory, which this client still has mapped, and does
        // not depend on the socket being open.
        auto reply =
            platform::decodeReplyHeader(std::span<const uint8_t, platform::kFrameHeaderSize>(
                ring->frame(), platform::kFrameHeaderSize));
        ASSERT_TRUE(reply.has_value()) << c.what;
        EXPECT_EQ(reply->word1, platform::winerror::kInvalidData) << c.what;
        EXPECT_TRUE(testsupport::waitUntil([&] { return hostile.closedByServer(); }, 10000))
            << c.what;
        // The others' state and service are untouched.
        EXPECT_EQ(cards(other), 0x00010001u) << c.what;
        EXPECT_TRUE(blockRoundTrip(other, 0x11)) << c.what;
    }
    // A header that is fine with a body of noise is a request like any other, refused or
    // carried out by the driver's own checks.
    const uint32_t readingCodes[] = {IOCTL_KOVA_NULL,
                                     IOCTL_KOVA_READ_BYTE,
                                     IOCTL_KOVA_READ_PORT,
                                     IOCTL_KOVA_READ_BLOCK,
                                     IOCTL_KOVA_GET_CARDS,
                                     0x220004,
                                     0xFFFFFFFF};
    // All 500 requests use this one connection, so a single one that ended it would fail the rest.
    RawConnection fuzzer;
    auto ring = ringOf(fuzzer);
    ASSERT_TRUE(ring.has_value());
    for (int i = 0; i < 500; ++i) {
        // Input and output are 0 to 15 bytes, and about one request in three may carry up to 63
        // bulk bytes. All are within the limits, so the header itself gives no ground for refusal.
        std::vector<uint8_t> frame =
            withLengths(random() % 16, random() % 16, random() % 3 == 0 ? random() % 64 : 0);
        putU32(frame, 4, readingCodes[random() % std::size(readingCodes)]);
        // The body must be exactly as long as the header announces, so its size is read back from
        // the frame: input 11 and bulk 20 need 31 bytes.
        std::vector<uint8_t> body = noise(getU32(frame, 8) + getU32(frame, 16));
        frame.insert(frame.end(), body.begin(), body.end());
        post(*ring, frame);
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return ring->load() != RingState::Request; }, 10000))
            << i;
        // Unlike in the cases above, a refusal must come as an ordinary reply with the ring still
        // open. post has set the state to Request, so the wait cannot end on the previous round's
        // reply.
        ASSERT_EQ(ring->load(), RingState::Reply) << i;
    }
    EXPECT_TRUE(blockRoundTrip(other, 0x7E));
}

}  // namespace
}  // namespace kova
