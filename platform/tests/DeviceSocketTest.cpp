/*
 * Runs a DeviceServer against DeviceHandle clients and raw sockets, from the encoded request
 * through the handler and back to the decoded reply. In the fixture the server works on its own
 * thread and calls handle(), which answers by control code and records what reached it; the tests
 * read those records under the same mutex. A server is always brought up by create, bindAt and
 * listen before serve, and taken down by stop, join and destruction. The tests cover normal calls,
 * malformed and cut-off frames, shared handles, deadlines, disconnect reports, and who may take a
 * socket path.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "platform/DeviceClient.h"
#include "platform/DeviceServer.h"
#include "platform/Paths.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace kova::platform {
namespace {

using testsupport::TempRoot;

constexpr uint32_t kEcho = 0x00220004;
// The handler answers this with one byte more than the caller has room for.
constexpr uint32_t kTooMuch = 0x00220008;
constexpr uint32_t kHold = 0x0022000C;     // waits in the handler until the test opens the gate
constexpr uint32_t kUnwanted = 0x00220010;  // sent by a caller that gives up before it is served

// A server on its own thread whose handler echoes the input (reversed) and the bulk data,
// and records what reached it.
class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<DeviceServer>(
            [this](ClientId client, const DeviceRequest &request) { return handle(client, request); },
            [this](ClientId client) {
                // Connections can end on the server thread, or on the test's thread while the
                // server is being destroyed, so the list is locked here as well.
                std::lock_guard lock(mutex);
                disconnects.push_back(client);
            });
        ASSERT_TRUE(server->create().ok());
        ASSERT_TRUE(server->bindAt(paths::deviceSocket("testdev")).ok());
        ASSERT_TRUE(server->listen().ok());
        thread = std::thread([this] { server->serve(); });
    }

    void TearDown() override {
        server->stop();
        thread.join();
        // The server reports the connections it closes to this fixture's state, so it goes
        // before that state does.
        server.reset();
    }

    // Called on the server thread. A request for kHold returns before the bookkeeping, so it shows
    // up neither in handled nor in seenCodes.
    DeviceReply handle(ClientId, const DeviceRequest &request) {
        if (request.controlCode == kHold) {
            std::unique_lock lock(mutex);
            holding = true;
            // One condition variable serves both directions: it tells the test that the handler is
            // holding, and later tells the handler that the gate is open. That is why both sides
            // wait with a predicate.
            gateOpened.notify_all();
            // The wait gives up the mutex, so the test can take it to read holding and to set
            // gateOpen. Meanwhile the server thread is stuck here and serves nobody else.
            gateOpened.wait(lock, [this] { return gateOpen; });
            return DeviceReply{};
        }
        std::lock_guard lock(mutex);
        seenCodes.insert(request.controlCode);
        ++handled;
        DeviceReply reply;
        if (request.controlCode == kTooMuch) {
            // With an outputLength of 4 this makes 5 bytes. The status is left untouched, so a
            // refusal seen by the caller was not made by the handler.
            reply.output.assign(request.outputLength + 1, 0);
            return reply;
        }
        if (request.controlCode != kEcho) {
            // Any other code is a call that arrives and is answered, but with a failing status; it
            // is still counted.
            reply.status = 1;
            return reply;
        }
        // Reversing tells a reply made by the handler from a request buffer handed back unchanged:
        // {1, 2, 3} must return as {3, 2, 1}.
        reply.output.assign(request.input.rbegin(), request.input.rend());
        if (reply.output.size() > request.outputLength) {
            reply.output.resize(request.outputLength);
        }
        reply.bytesReturned = static_cast<uint32_t>(reply.output.size());
        reply.bulk = request.bulk;
        return reply;
    }

    static DeviceRequest echo(std::vector<uint8_t> input, std::vector<uint8_t> bulk = {}) {
        DeviceRequest request;
        request.controlCode = kEcho;
        // The size has to be taken before the input is moved into the request on the next line.
        request.outputLength = static_cast<uint32_t>(input.size());
        request.input = std::move(input);
        request.bulk = std::move(bulk);
        return request;
    }

    // A raw connection for sending bytes no client would send.
    static int rawConnect() {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = paths::deviceSocket("testdev").string();
        // The extra byte copies the terminating null of the path.
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        return fd;
    }

    TempRoot root;
    std::unique_ptr<DeviceServer> server;
    std::thread thread;
    // Guards the records and flags below, which the server thread and the tests both use:
    // seenCodes, handled, disconnects, holding and gateOpen.
    std::mutex mutex;
    std::set<uint32_t> seenCodes;
    int handled = 0;
    std::vector<ClientId> disconnects;
    bool holding = false;
    bool gateOpen = false;
    std::condition_variable gateOpened;
};

TEST_F(ServerFixture, RequestAndReplyCarryBuffersAndBulkData) {
    auto handle = DeviceHandle::open("testdev");
    ASSERT_TRUE(handle.ok()) << handle.error().message;
    // More than 65535 bytes, so a length squeezed into 16 bits anywhere on the way would show.
    std::vector<uint8_t> bulk(100000);
    for (size_t i = 0; i < bulk.size(); ++i) {
        bulk[i] = static_cast<uint8_t>(i * 7);
    }
    auto reply = handle->control(echo({1, 2, 3}, bulk));
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ(reply->status, 0u);
    EXPECT_EQ(reply->bytesReturned, 3u);
    EXPECT_EQ(reply->output, (std::vector<uint8_t>{3, 2, 1}));
    EXPECT_EQ(reply->bulk, bulk);

    DeviceRequest unknown;
    unknown.controlCode = 0x12345;
    auto refused = handle->control(unknown);
    // The call itself succeeds, because a reply came back; the device's refusal is carried in the
    // reply's status. An error result is kept for calls that got no reply.
    ASSERT_TRUE(refused.ok());
    EXPECT_EQ(refused->status, 1u);
}

TEST_F(ServerFixture, SocketAdmitsOwnerAndGroupOnly) {
    struct stat info{};
    ASSERT_EQ(::stat(paths::deviceSocket("testdev").c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The mask drops the file type bits and leaves the permissions: read and write for owner and
    // group, nothing for others. On Linux, connecting to a socket file needs write permission on
    // it.
    EXPECT_EQ(info.st_mode & 0777, 0660u);
}

TEST_F(ServerFixture, ReplyLargerThanTheCallersBufferIsRefused) {
    auto handle = DeviceHandle::open("testdev");
    ASSERT_TRUE(handle.ok());
    DeviceRequest request;
    request.controlCode = kTooMuch;
    request.outputLength = 4;
    // The oversized reply does not break the connection or the call: the caller gets a reply with
    // a failing status and none of the output.
    auto reply = handle->control(request);
    ASSERT_TRUE(reply.ok());
    EXPECT_NE(reply->status, 0u);
    EXPECT_TRUE(reply->output.empty());
}

TEST_F(ServerFixture, MalformedHeaderIsRefusedAndTheConnectionDropped) {
    struct Case {
        const char *what;
        std::vector<uint8_t> frame;
    };
    // Starts from a valid frame and overwrites the words at offsets 0, 8, 12 and 16, leaving the
    // rest as encoded. put() writes the lowest byte first, so 0xDEADBEEF goes out as EF BE AD DE.
    auto header = [](uint32_t magic, uint32_t inLength, uint32_t outLength, uint32_t bulk) {
        DeviceRequest request;
        request.controlCode = kEcho;
        auto frame = encodeRequest(request);
        auto put = [&](size_t offset, uint32_t value) {
            for (int i = 0; i < 4; ++i) {
                frame[offset + i] = static_cast<uint8_t>(value >> (8 * i));
            }
        };
        put(0, magic);
        put(8, inLength);
        put(12, outLength);
        put(16, bulk);
        return frame;
    };
    // Each case breaks one field only, and the lengths are just one over their limits. No body
    // follows, so the server has to refuse on the header alone and not wait for the announced
    // bytes.
    const Case cases[] = {
        {"wrong magic", header(0xDEADBEEF, 0, 0, 0)},
        {"input too long", header(kRequestMagic, kMaxBufferLength + 1, 0, 0)},
        {"output too long", header(kRequestMagic, 0, kMaxBufferLength + 1, 0)},
        {"bulk too long", header(kRequestMagic, 0, 0, kMaxBulkLength + 1)},
    };
    for (const Case &c : cases) {
        int fd = rawConnect();
        ASSERT_EQ(::send(fd, c.frame.data(), c.frame.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(c.frame.size()));
        uint8_t reply[kFrameHeaderSize];
        ASSERT_EQ(::recv(fd, reply, sizeof reply, MSG_WAITALL), static_cast<ssize_t>(sizeof reply))
            << c.what;
        auto decoded = decodeReplyHeader(std::span<const uint8_t, kFrameHeaderSize>(reply));
        ASSERT_TRUE(decoded.has_value()) << c.what;
        EXPECT_EQ(decoded->word1, winerror::kInvalidData) << c.what;
        uint8_t more;
        // A result of 0 means the peer closed the connection in order; a stray byte after the
        // refusal would give 1.
        EXPECT_EQ(::recv(fd, &more, 1, 0), 0) << c.what << ": connection should be closed";
        ::close(fd);
    }
    // The handler counts on the server thread, so reading its counter needs the lock.
    std::lock_guard lock(mutex);
    EXPECT_EQ(handled, 0);
}

TEST_F(ServerFixture, SurvivesRandomAndTruncatedFramesAndKeepsServing) {
    auto good = DeviceHandle::open("testdev");
    ASSERT_TRUE(good.ok());
    // The fixed seed gives the same frames on every run, so a failing round can be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 3000; ++round) {
        int fd = rawConnect();
        std::vector<uint8_t> bytes;
        if (round % 2 == 0) {
            // Gives 0 to 63 bytes. With 0 nothing is sent, and the server sees a connection that
            // opens and closes at once.
            bytes.resize(random() % 64);
            for (auto &b : bytes) {
                b = static_cast<uint8_t>(random());
            }
        } else {
            // A well-formed frame cut short anywhere before its end.
            auto frame = encodeRequest(echo(std::vector<uint8_t>(random() % 40 + 1, 0xAB),
                                            std::vector<uint8_t>(random() % 40, 0xCD)));
            // The remainder is at most frame.size() - 1, so at least the last byte is missing and
            // the frame never becomes complete.
            bytes.assign(frame.begin(), frame.begin() + static_cast<long>(random() % frame.size()));
        }
        if (!bytes.empty()) {
            (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
        ::close(fd);
        // True for rounds 0, 500, 1000, 1500, 2000 and 2500. These six calls and the one after the
        // loop make the seven handled requests expected at the end.
        if (round % 500 == 0) {
            auto reply = good->control(echo({9, 8}));
            ASSERT_TRUE(reply.ok()) << "round " << round;
            EXPECT_EQ(reply->output, (std::vector<uint8_t>{8, 9}));
        }
    }
    auto reply = good->control(echo({1, 2, 3, 4}));
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply->output, (std::vector<uint8_t>{4, 3, 2, 1}));
    std::lock_guard lock(mutex);
    // Only the good client's complete frames reached the handler.
    EXPECT_EQ(handled, 7);
    EXPECT_EQ(seenCodes, std::set<uint32_t>{kEcho});
}

TEST_F(ServerFixture, ThreadsSharingOneHandleGetTheirOwnReplies) {
    auto handle = DeviceHandle::open("testdev");
    ASSERT_TRUE(handle.ok());
    // Atomic because both workers add to it; it is judged on the test's thread after both have
    // been joined.
    std::atomic<int> mismatches{0};
    auto worker = [&](uint8_t tag) {
        DeviceHandle shared = *handle;
        for (int i = 0; i < 500; ++i) {
            // Lengths run from 1 to 50. The first byte becomes the low byte of the round and the
            // others carry the thread's tag, so a reply meant for the other thread or for another
            // round does not match.
            std::vector<uint8_t> input(1 + i % 50, tag);
            input[0] = static_cast<uint8_t>(i);
            auto reply = shared.control(echo(input, std::vector<uint8_t>(i % 300, tag)));
            std::vector<uint8_t> expected(input.rbegin(), input.rend());
            if (!reply.ok() || reply->output != expected || reply->bulk.size() != size_t(i % 300)) {
                ++mismatches;
            }
        }
    };
    std::thread a(worker, 0xA1), b(worker, 0xB2);
    a.join();
    b.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(ServerFixture, EachEndedConnectionIsReportedOnce) {
    {
        auto first = DeviceHandle::open("testdev");
        auto second = DeviceHandle::open("testdev");
        ASSERT_TRUE(first.ok() && second.ok());
        // An answered call proves that the server has taken the connection, so both are known to
        // it before the scope ends them.
        ASSERT_TRUE(first->control(echo({1})).ok());
        ASSERT_TRUE(second->control(echo({2})).ok());
    }
    // The lock is taken anew for each look and released in between, or the disconnect callback
    // could never add its entry. The result is not used here because the assertion below checks
    // the size again.
    testsupport::waitUntil(
        [&] {
            std::lock_guard lock(mutex);
            return disconnects.size() == 2;
        },
        2000);
    std::lock_guard lock(mutex);
    ASSERT_EQ(disconnects.size(), 2u);
    // Two different ids show that each connection was reported, not one of them twice.
    EXPECT_NE(disconnects[0], disconnects[1]);
}

TEST_F(ServerFixture, ACallerThatGaveUpWaitingIsNotServedLater) {
    // The server is busy with another client's request and cannot answer in time.
    std::thread busy([] {
        auto holder = DeviceHandle::open("testdev");
        ASSERT_TRUE(holder.ok());
        // This call blocks until the gate opens, which is why it needs a thread of its own.
        EXPECT_TRUE(holder->control(DeviceRequest{kHold, {}, 0, {}}).ok());
    });
    {
        std::unique_lock lock(mutex);
        // Without this wait the impatient request could reach the server before the holding one
        // and be served in time.
        ASSERT_TRUE(gateOpened.wait_for(lock, std::chrono::seconds(30), [this] { return holding; }));
    }
    auto impatient = DeviceHandle::open("testdev");
    ASSERT_TRUE(impatient.ok());
    // The server thread sits in the handler for the whole 50 ms, so the request cannot be answered
    // before the deadline.
    auto reply = impatient->control(DeviceRequest{kUnwanted, {1, 2}, 2, {}}, 50);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().code, winerror::kWaitTimeout);
    // The handle has given up on the stream: later calls fail at once.
    EXPECT_TRUE(impatient->peerClosed());
    EXPECT_EQ(impatient->control(echo({1})).error().code, winerror::kInvalidHandle);
    {
        std::lock_guard lock(mutex);
        // Set under the mutex so the change cannot fall between the handler's check of gateOpen
        // and its going to sleep, where the notification would be lost.
        gateOpen = true;
    }
    gateOpened.notify_all();
    // The holder's call returns only once its reply has arrived, so after the join the server is
    // past the held request.
    busy.join();
    // Once the server is free, a new client is served; the request nobody waits for any more
    // was dropped with its connection instead of being carried out.
    auto later = DeviceHandle::open("testdev");
    ASSERT_TRUE(later.ok());
    EXPECT_TRUE(later->control(echo({9})).ok());
    std::lock_guard lock(mutex);
    EXPECT_EQ(seenCodes.count(kUnwanted), 0u);
    EXPECT_EQ(seenCodes.count(kEcho), 1u);
}

TEST(DeviceSocket, ACallToAServerThatNeverAnswersFailsAtItsDeadline) {
    TempRoot root;
    // bind() creates the socket file but not the directory it lies in.
    std::filesystem::create_directories(paths::runDir());
    std::string path = paths::deviceSocket("mute").string();
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);  // connections wait in the backlog, never answered
    auto handle = DeviceHandle::open("mute");
    // The kernel completes a connection as soon as it fits the backlog, without an accept. Opening
    // therefore succeeds, and only the call can find out that nobody answers.
    ASSERT_TRUE(handle.ok());
    auto reply = handle->control(DeviceRequest{kEcho, {1}, 1, {}}, 20);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().code, winerror::kWaitTimeout);
    EXPECT_NE(reply.error().message.find("no reply in time"), std::string::npos) << reply.error().message;
    ::close(listener);
}

TEST(DeviceSocket, OpeningADeviceNobodyServesIsFileNotFound) {
    TempRoot root;
    auto handle = DeviceHandle::open("nothing");
    ASSERT_FALSE(handle.ok());
    EXPECT_EQ(handle.error().code, winerror::kFileNotFound);
    // A name that would lead out of the socket directory is refused as a name, with a different
    // error from that of a device that is merely absent.
    EXPECT_EQ(DeviceHandle::open("../escape").error().code, winerror::kInvalidName);
}

TEST(DeviceSocket, CallsFailPromptlyOnceTheServerIsGone) {
    TempRoot root;
    auto server = std::make_unique<DeviceServer>(
        [](ClientId, const DeviceRequest &) { return DeviceReply{}; });
    ASSERT_TRUE(server->create().ok());
    ASSERT_TRUE(server->bindAt(paths::deviceSocket("gone")).ok());
    ASSERT_TRUE(server->listen().ok());
    std::thread thread([&] { server->serve(); });
    auto handle = DeviceHandle::open("gone");
    ASSERT_TRUE(handle.ok());
    // A first call that works shows the connection was good, so the failures below come from the
    // server's end.
    ASSERT_TRUE(handle->control(DeviceRequest{}).ok());
    server->stop();
    thread.join();
    // The server has to be destroyed before the checks: its socket file must be gone by then, and
    // the open handle must find its peer closed.
    server.reset();
    EXPECT_FALSE(std::filesystem::exists(paths::deviceSocket("gone")));
    auto reply = handle->control(DeviceRequest{});
    EXPECT_FALSE(reply.ok());
    // A second attempt must fail too: the handle does not recover after the first failure.
    EXPECT_FALSE(handle->control(DeviceRequest{}).ok());
}

TEST(DeviceSocket, BindRefusesToReplaceSomethingThatIsNotASocket) {
    TempRoot root;
    testsupport::writeFile(paths::deviceSocket("kova"), "precious");
    DeviceServer server([](ClientId, const DeviceRequest &) { return DeviceReply{}; });
    ASSERT_TRUE(server.create().ok());
    EXPECT_FALSE(server.bindAt(paths::deviceSocket("kova")).ok());
    // A refusal alone would not be enough; the file must also still hold its contents, so it may
    // not be removed before the check.
    EXPECT_EQ(testsupport::readFile(paths::deviceSocket("kova")), "precious");
}

TEST_F(ServerFixture, ASecondServerCannotTakeAServedName) {
    DeviceServer second([](ClientId, const DeviceRequest &) { return DeviceReply{}; });
    ASSERT_TRUE(second.create().ok());
    // The path already holds a socket here, as in the test of the dead server's socket below, but
    // this one has a server listening behind it, and that must decide the outcome.
    EXPECT_FALSE(second.bindAt(paths::deviceSocket("testdev")).ok());
    auto handle = DeviceHandle::open("testdev");
    ASSERT_TRUE(handle.ok());
    // The failed attempt must leave the first server's socket file in place, or new clients could
    // no longer reach it.
    EXPECT_TRUE(handle->control(echo({5})).ok());
}

TEST(DeviceSocket, ASocketLeftByADeadServerIsReplaced) {
    TempRoot root;
    std::string path = paths::deviceSocket("kova").string();
    std::filesystem::create_directories(paths::runDir());
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(stale);  // the socket file stays, with nobody behind it
    // A plain bind() on an existing path fails with EADDRINUSE, so bindAt has to clear the
    // leftover file away before it can succeed.
    DeviceServer server([](ClientId, const DeviceRequest &) { return DeviceReply{}; });
    ASSERT_TRUE(server.create().ok());
    EXPECT_TRUE(server.bindAt(path).ok());
}

}  // namespace
}  // namespace kova::platform
