// A card's line ends in a TCP socket; the test is the peer at the other end of the socket and
// speaks BSC over TCP as such peers do: raw EBCDIC characters, no block check, no PADs, SOH
// ENQ to bid, DLE ACK0 for every acknowledgement.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "common/protocol/CommandBlock.h"
#include "common/protocol/ReturnCodes.h"
#include "sim/Machine.h"
#include "sim/MachineFile.h"
#include "sim/firmware/tests/FirmwareRig.h"

using namespace kova;
using namespace kova::protocol;
using kova::sim::testing::FirmwareRig;
using kova::sim::testing::Reply;
using kova::sim::testing::testConfig;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t SOH = 0x01, STX = 0x02, ETX = 0x03, DLE = 0x10, ETB = 0x26, ENQ = 0x2D,
                  SYN = 0x32, EOT = 0x37, NAK = 0x3D, ACK0 = 0x70;
const Bytes kAck0{DLE, ACK0};
const Bytes kBid{SOH, ENQ};

// One card "a" whose line l1 ends in a listening TCP end on a free loopback port, and a
// second pair of cards "b" and "c" on a line of their own.
std::string machineText() {
    return "[card.a]\nmodel = T380\nio_port = 0x300\nwindow = 0xD0000\n\n"
           "[card.b]\nmodel = T380\nio_port = 0x310\nwindow = 0xD2000\n\n"
           "[card.c]\nmodel = T380\nio_port = 0x320\nwindow = 0xD4000\n\n"
           "[line.l1]\nends = a, tcp-listen 127.0.0.1:0\nclock_bps = 56000\n\n"
           "[line.l2]\nends = b, c\nclock_bps = 56000\n";
}

class TcpPeerTest : public ::testing::Test {
  protected:
    void SetUp() override { rig.load("a", testConfig(true)); }
    void TearDown() override {
        if (fd >= 0) {
            close(fd);
        }
    }

    sim::tcp::TcpEndStatus end() { return rig.machine().machine().tcpEnds().at(0); }

    // Waits (in real time, bounded only by the test's time-out) until the end's thread has
    // caught up with the socket.
    template <class Done>
    void waitFor(Done done) {
        while (!done()) {
            std::this_thread::yield();
        }
    }

    void connectPeer() {
        uint64_t before = end().connections;
        fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(end().localPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        waitFor([&] { return end().connections > before; });
        bytesInAtConnect = end().bytesIn;
        sent = 0;
        rig.run(5);
    }
    void dropPeer() {
        close(fd);
        fd = -1;
        waitFor([&] { return end().peer.empty(); });
        rig.run(5);
    }

    // The peer's segments: each one written whole, then handed to the machine.
    void send(const Bytes &segment) {
        ASSERT_EQ(write(fd, segment.data(), segment.size()), static_cast<ssize_t>(segment.size()));
        sent += segment.size();
        waitFor([&] { return end().bytesIn >= bytesInAtConnect + sent; });
        rig.run(1);
    }

    // What the card sent, until `count` bytes have come; machine time moves on a millisecond
    // at a time meanwhile, up to `limitMs`.
    Bytes receive(std::size_t count, uint64_t limitMs = 2000) {
        Bytes got;
        for (uint64_t ms = 0; got.size() < count && ms < limitMs; ++ms) {
            rig.run(1);
            waitFor([&] { return end().unsent == 0; });
            uint8_t buffer[512];
            pollfd p{fd, POLLIN, 0};
            while (got.size() < count && poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0) {
                ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
                if (n <= 0) {
                    return got;
                }
                got.insert(got.end(), buffer, buffer + n);
            }
        }
        return got;
    }
    // Bytes the card sent that the test has not read yet, without moving machine time.
    std::size_t waiting() {
        waitFor([&] { return end().unsent == 0; });
        int n = 0;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) == 1) {
            uint8_t buffer[4096];
            n = static_cast<int>(recv(fd, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT));
        }
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }

    FirmwareRig rig{machineText()};
    int fd = -1;
    uint64_t bytesInAtConnect = 0;
    uint64_t sent = 0;
};

TEST_F(TcpPeerTest, PeerBidsAndSendsTransparentAndNormalTextSplitAndJoined) {
    connectPeer();
    send(kBid);
    EXPECT_EQ(receive(2), kAck0);

    // A transparent block with a doubled DLE and DLE SYN fill, one byte per segment.
    for (uint8_t b : Bytes{SYN, SYN, DLE, STX, 0x01, DLE, DLE, DLE, SYN, EOT, DLE, ETB}) {
        send(Bytes{b});
    }
    EXPECT_EQ(receive(2), kAck0);
    // A normal block, EOT and a new bid in one segment.
    send(Bytes{STX, 0xC1, 0xC2, ETX, EOT, SOH, ENQ});
    EXPECT_EQ(receive(4), (Bytes{DLE, ACK0, DLE, ACK0}));
    send(Bytes{STX, 0xC3, ETX, EOT});
    EXPECT_EQ(receive(2), kAck0);
    rig.run(50);
    EXPECT_EQ(waiting(), 0u);  // nothing after the last acknowledgement: no PAD, no fill

    Reply first = rig.read("a");
    EXPECT_EQ(first.returnCode(), 0);
    EXPECT_EQ(first.data, (Bytes{0x01, DLE, EOT}));
    EXPECT_EQ(first.header.bscFlags, bscflags::kTransparent | bscflags::kEtb);
    Reply second = rig.read("a");
    EXPECT_EQ(second.data, (Bytes{0xC1, 0xC2}));
    EXPECT_EQ(second.header.bscFlags, 0);
    EXPECT_EQ(rig.read("a").data, (Bytes{0xC3}));
    EXPECT_EQ(rig.read("a").returnCode(), returncode::kNoTextAvailable);
}

TEST_F(TcpPeerTest, CardTextReachesThePeerByteForByteAndIsRepeatedAfterNak) {
    connectPeer();
    ASSERT_EQ(rig.write("a", Bytes{0xC1, DLE, 0xC2}, bscflags::kTransparent).returnCode(), 0);
    EXPECT_EQ(receive(2), kBid);
    send(kAck0);
    const Bytes block{DLE, STX, 0xC1, DLE, DLE, 0xC2, DLE, ETX};
    EXPECT_EQ(receive(block.size()), block);
    send(Bytes{NAK});
    EXPECT_EQ(receive(block.size()), block);
    send(kAck0);
    EXPECT_EQ(receive(1), Bytes{EOT});
    rig.run(50);
    EXPECT_EQ(waiting(), 0u);
}

TEST_F(TcpPeerTest, TwoBlocksAcknowledgedWithAck0AloneAndAConversationalReply) {
    connectPeer();
    ASSERT_EQ(rig.write("a", Bytes{0xC1}, bscflags::kEtb).returnCode(), 0);
    ASSERT_EQ(rig.write("a", Bytes{0xC2}, 0).returnCode(), 0);
    EXPECT_EQ(receive(2), kBid);
    send(kAck0);
    EXPECT_EQ(receive(3), (Bytes{STX, 0xC1, ETB}));
    send(kAck0);  // where a card would say ACK1
    EXPECT_EQ(receive(3), (Bytes{STX, 0xC2, ETX}));
    // The peer answers the last block with text of its own, which stands for the
    // acknowledgement; the card acknowledges that text in turn.
    send(Bytes{STX, 0xC9, ETX});
    EXPECT_EQ(receive(2), kAck0);
    send(Bytes{EOT});
    rig.run(50);
    Reply reply = rig.read("a");
    EXPECT_EQ(reply.returnCode(), 0);
    EXPECT_EQ(reply.data, (Bytes{0xC9}));
}

TEST_F(TcpPeerTest, PeerThatGoesAwayIsFollowedByTheNextOne) {
    connectPeer();
    EXPECT_EQ(end().state, "connected");
    EXPECT_FALSE(end().peer.empty());
    uint32_t dcdDrops = rig.commsErrors("a").counters[commserr::kDcdDroppedUnexpectedly];
    dropPeer();
    EXPECT_EQ(end().state.rfind("listening 127.0.0.1:", 0), 0u) << end().state;
    EXPECT_EQ(rig.commsErrors("a").counters[commserr::kDcdDroppedUnexpectedly], dcdDrops + 1);

    connectPeer();
    EXPECT_EQ(end().connections, 2u);
    send(kBid);
    EXPECT_EQ(receive(2), kAck0);
    send(Bytes{STX, 0xC5, ETX, EOT});
    EXPECT_EQ(receive(2), kAck0);
    rig.run(20);
    EXPECT_EQ(rig.read("a").data, (Bytes{0xC5}));
}

TEST_F(TcpPeerTest, GarbageIsDroppedAndTheNextBidIsAnswered) {
    connectPeer();
    Bytes garbage{0xFF, 0x55, DLE, 0xC1, ETX, ETB};
    garbage.insert(garbage.end(), 40, 0xC1);          // no ENQ ends this run
    garbage.insert(garbage.end(), {STX, 0xC1, ENQ});  // a block given up
    send(garbage);
    rig.run(20);
    EXPECT_EQ(waiting(), 0u);
    EXPECT_GE(end().droppedIn, garbage.size() - 3);
    send(kBid);
    EXPECT_EQ(receive(2), kAck0);
}

TEST_F(TcpPeerTest, SilentPeerGetsTheCardsBidsAgainAndOtherLinesCarryOn) {
    rig.load("b", testConfig(true));
    rig.load("c", testConfig(true));
    connectPeer();
    ASSERT_EQ(rig.write("a", Bytes{0xC1}, 0).returnCode(), 0);
    ASSERT_EQ(rig.write("b", Bytes{0xC7}, 0).returnCode(), 0);
    // The peer never answers: the card bids again after its time-outs, and sends nothing else.
    Bytes bids = receive(6, 60000);
    EXPECT_EQ(bids, (Bytes{SOH, ENQ, SOH, ENQ, SOH, ENQ}));
    EXPECT_EQ(rig.read("c").data, (Bytes{0xC7}));
}

TEST_F(TcpPeerTest, FloodOfFramesIsTakenAtLineSpeedAndTheCardStaysUsable) {
    rig.load("b", testConfig(true));
    rig.load("c", testConfig(true));
    connectPeer();
    // Thousands of NAKs and EOTs while the line is free: each reaches the card as a frame it
    // ignores; the machine keeps serving the other line meanwhile.
    Bytes flood;
    for (int i = 0; i < 20000; ++i) {
        flood.push_back(i % 2 == 0 ? NAK : EOT);
    }
    send(flood);
    ASSERT_EQ(rig.write("b", Bytes{0xC8}, 0).returnCode(), 0);
    rig.run(5000);
    EXPECT_EQ(rig.read("c").data, (Bytes{0xC8}));
    EXPECT_EQ(waiting(), 0u);
    rig.run(60000);
    send(kBid);
    EXPECT_EQ(receive(2), kAck0);
}

// A listening socket of the test on a free loopback port.
struct Listener {
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        listen(fd, 4);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~Listener() { close(fd); }
    // The next connection, waiting at most 20 s; -1 without one.
    int accept() {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 20000) == 1 ? ::accept(fd, nullptr, nullptr) : -1;
    }
    int fd = -1;
    uint16_t port = 0;
};

TEST(TcpConnectingEnd, ConnectsAgainAfterThePeerGoesAway) {
    Listener listener;
    FirmwareRig rig(
        "[card.a]\nmodel = T380\nio_port = 0x300\nwindow = 0xD0000\n\n"
        "[line.l1]\nends = a, tcp-connect 127.0.0.1:" +
        std::to_string(listener.port) + "\nclock_bps = 56000\n");
    rig.load("a", testConfig(true));
    auto end = [&] { return rig.machine().machine().tcpEnds().at(0); };
    int first = listener.accept();
    ASSERT_GE(first, 0);
    while (end().connections < 1) {
        std::this_thread::yield();
    }
    rig.run(5);
    EXPECT_EQ(end().state, "connected");
    EXPECT_EQ(end().peer, "127.0.0.1:" + std::to_string(listener.port));
    close(first);

    int second = listener.accept();
    ASSERT_GE(second, 0);
    while (end().connections < 2) {
        std::this_thread::yield();
    }
    rig.run(5);
    ASSERT_EQ(write(second, kBid.data(), kBid.size()), 2);
    while (end().bytesIn < 2) {
        std::this_thread::yield();
    }
    Bytes answer(2);
    for (int ms = 0; ms < 1000 && end().bytesOut < 2; ++ms) {
        rig.run(1);
        std::this_thread::yield();
    }
    ASSERT_EQ(read(second, answer.data(), 2), 2);
    EXPECT_EQ(answer, kAck0);
    close(second);
}

TEST(TcpListeningEnd, APortInUseKeepsTheMachineFromStarting) {
    Listener taken;
    auto config = sim::parseMachineFile(
        "[card.a]\nmodel = T380\nio_port = 0x300\nwindow = 0xD0000\n\n"
        "[line.l1]\nends = a, tcp-listen 127.0.0.1:" +
            std::to_string(taken.port) + "\n",
        "m");
    ASSERT_TRUE(config.ok()) << config.error().message;
    auto machine = sim::Machine::create(*config);
    ASSERT_FALSE(machine.ok());
    EXPECT_NE(
        machine.error().message.find("line l1: tcp-listen 127.0.0.1:" + std::to_string(taken.port)),
        std::string::npos)
        << machine.error().message;
}

}  // namespace
