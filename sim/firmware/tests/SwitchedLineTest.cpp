// A switched point-to-point line: circuit assurance, the identification exchange, DLE EOT.
#include <gtest/gtest.h>

#include <map>

#include "common/protocol/Commands.h"
#include "common/protocol/LinkStatus.h"
#include "common/protocol/ReturnCodes.h"
#include "sim/firmware/tests/FirmwareRig.h"

using namespace kova;
using namespace kova::protocol;
using kova::sim::testing::FirmwareRig;
using kova::sim::testing::Reply;
using kova::sim::testing::t380Machine;
using kova::sim::testing::testConfig;

namespace {

constexpr uint8_t kCircuitAssuranceState = 8;

BscConfig dialUp(bool primary, uint8_t maxRetransmissions = 10) {
    BscConfig config = testConfig(false);
    config.set(bscparam::kPpDialUpOperation, 1);
    config.set(bscparam::kSecondaryStation, primary ? 0 : 1);
    config.set(bscparam::kMaxRetransmissions, maxRetransmissions);
    return config;
}

// Card a calls (primary), card b answers; both dial-up, links closed after loading.
struct SwitchedPair {
    explicit SwitchedPair(BscConfig a = dialUp(true), BscConfig b = dialUp(false))
        : rig(t380Machine(2, true)) {
        rig.load("a", a);
        rig.load("b", b);
    }
    uint8_t state(const std::string &card) {
        return decodeLinkStatus(rig.command(card, command::kLinkStatus).data).internalState;
    }
    uint8_t open(const std::string &card) {
        return rig.command(card, command::kOpenLink).returnCode();
    }
    FirmwareRig rig;
};

// The circuit assurance counters and the frames-in-mode counter, as index -> value.
std::map<size_t, int> camCounters(const OperationalStats &s) {
    std::map<size_t, int> out;
    for (size_t i = opstat::kFirstCamFrameSent; i < opstat::kFirstCamFrameSent + 6; ++i) {
        if (s.counters[i] != 0) {
            out[i] = s.counters[i];
        }
    }
    for (size_t i = opstat::kFirstCamFrameReceived; i < opstat::kFirstCamFrameReceived + 6; ++i) {
        if (s.counters[i] != 0) {
            out[i] = s.counters[i];
        }
    }
    if (s.counters[opstat::kReceivedFramesInCam] != 0) {
        out[opstat::kReceivedFramesInCam] = s.counters[opstat::kReceivedFramesInCam];
    }
    return out;
}

size_t sent(CamFrameType t) {
    return sentCounterIndex(t);
}
size_t received(CamFrameType t) {
    return receivedCounterIndex(t);
}

}  // namespace

TEST(SimFirmwareSwitched, IdentificationExchangeMakesTheCircuitAndTextThenMoves) {
    SwitchedPair t;
    const std::vector<uint8_t> idA = {0xC1, 0xC3, 0xD4, 0xC5};
    const std::vector<uint8_t> idB = {0xE6, 0xC9, 0xD3};
    ASSERT_EQ(t.rig.command("a", command::kCamWrite, idA).returnCode(), 0);
    ASSERT_EQ(t.rig.command("b", command::kCamWrite, idB).returnCode(), 0);

    // The answering station waits in circuit assurance mode: no text either way.
    ASSERT_EQ(t.open("b"), 0);
    t.rig.run(50);
    EXPECT_EQ(t.state("b"), kCircuitAssuranceState);
    EXPECT_EQ(t.rig.write("b", {0xC1}, 0).returnCode(), returncode::kCircuitAssurance);
    EXPECT_EQ(t.rig.read("b").returnCode(), returncode::kCircuitAssurance);
    EXPECT_EQ(t.rig.command("b", command::kCamRead).returnCode(), 0x01);

    // The caller opens: ID ENQ, ID ACK0, and the circuit is there.
    ASSERT_EQ(t.open("a"), 0);
    t.rig.run(200);
    EXPECT_EQ(t.state("a"), 1);
    EXPECT_EQ(t.state("b"), 1);
    Reply atB = t.rig.command("b", command::kCamRead);
    ASSERT_EQ(atB.returnCode(), 0);
    EXPECT_EQ(atB.data, idA);
    Reply atA = t.rig.command("a", command::kCamRead);
    ASSERT_EQ(atA.returnCode(), 0);
    EXPECT_EQ(atA.data, idB);

    std::map<size_t, int> callerExpected = {{sent(CamFrameType::IdEnq), 1},
                                            {received(CamFrameType::IdAck0), 1},
                                            {sent(CamFrameType::Connect), 1},
                                            {opstat::kReceivedFramesInCam, 1}};
    std::map<size_t, int> answererExpected = {{received(CamFrameType::IdEnq), 1},
                                              {sent(CamFrameType::IdAck0), 1},
                                              {received(CamFrameType::Connect), 1},
                                              {opstat::kReceivedFramesInCam, 1}};
    EXPECT_EQ(camCounters(t.rig.operational("a")), callerExpected);
    EXPECT_EQ(camCounters(t.rig.operational("b")), answererExpected);

    ASSERT_EQ(t.rig.write("a", {0xC8, 0xC9}, 0).returnCode(), 0);
    t.rig.run(500);
    Reply text = t.rig.read("b");
    ASSERT_EQ(text.returnCode(), 0);
    EXPECT_EQ(text.data, (std::vector<uint8_t>{0xC8, 0xC9}));
    // Ordinary text is counted in the ordinary columns only.
    EXPECT_EQ(camCounters(t.rig.operational("b")), answererExpected);
    EXPECT_EQ(t.rig.operational("b").received(FrameType::Etx), 1);
}

TEST(SimFirmwareSwitched, DleEotEndsTheCircuitAndBothSidesCountIt) {
    SwitchedPair t;
    ASSERT_EQ(t.open("b"), 0);
    ASSERT_EQ(t.open("a"), 0);
    t.rig.run(200);
    ASSERT_EQ(t.state("b"), 1);
    // Without CAM_WRITE each station identifies itself with the default identification.
    EXPECT_EQ(t.rig.command("b", command::kCamRead).data,
              (std::vector<uint8_t>{0x4B, 0x4F, 0x56, 0x41}));

    ASSERT_EQ(t.rig.command("a", command::kCloseLink).returnCode(), 0);
    t.rig.run(200);
    EXPECT_EQ(t.state("b"), kCircuitAssuranceState);
    EXPECT_EQ(t.rig.write("b", {0xC1}, 0).returnCode(), returncode::kCircuitAssurance);
    EXPECT_EQ(t.rig.operational("a").sent(CamFrameType::Disc), 1);
    EXPECT_EQ(t.rig.operational("b").received(CamFrameType::Disc), 1);
    // No EOT went out for the disconnect.
    EXPECT_EQ(t.rig.operational("a").sent(FrameType::Eot), 0);

    // Opening again runs a new exchange.
    ASSERT_EQ(t.open("a"), 0);
    t.rig.run(200);
    EXPECT_EQ(t.state("b"), 1);
    EXPECT_EQ(t.rig.operational("a").sent(CamFrameType::IdEnq), 2);
    EXPECT_EQ(t.rig.operational("b").received(CamFrameType::Connect), 2);
}

TEST(SimFirmwareSwitched, CallerDisconnectedByTheOtherSideDoesNotCallAgainByItself) {
    SwitchedPair t;
    ASSERT_EQ(t.open("b"), 0);
    ASSERT_EQ(t.open("a"), 0);
    t.rig.run(200);
    ASSERT_EQ(t.state("a"), 1);
    ASSERT_EQ(t.rig.command("b", command::kCloseLink).returnCode(), 0);
    t.rig.run(5000);
    EXPECT_EQ(t.state("a"), kCircuitAssuranceState);
    EXPECT_EQ(t.rig.operational("a").received(CamFrameType::Disc), 1);
    EXPECT_EQ(t.rig.operational("a").sent(CamFrameType::IdEnq), 1);
    // A station that is not connected has no circuit to end: closing sends nothing.
    ASSERT_EQ(t.rig.command("a", command::kCloseLink).returnCode(), 0);
    t.rig.run(100);
    EXPECT_EQ(t.rig.operational("a").sent(CamFrameType::Disc), 0);
    EXPECT_EQ(t.rig.operational("a").sent(FrameType::Eot), 0);
}

TEST(SimFirmwareSwitched, AnsweringStationWithAFullReceiveQueueAnswersWackUntilItHasRoom) {
    SwitchedPair t;
    ASSERT_EQ(t.open("b"), 0);
    ASSERT_EQ(t.open("a"), 0);
    t.rig.run(200);
    ASSERT_EQ(t.state("b"), 1);
    // b's host reads nothing: its 16 receive buffers fill.
    for (uint8_t i = 0; i < 16; ++i) {
        ASSERT_EQ(t.rig.write("a", {uint8_t(0xC1 + i)}, 0).returnCode(), 0);
    }
    t.rig.run(3000);
    ASSERT_EQ(
        decodeLinkStatus(t.rig.command("b", command::kLinkStatus).data).framesQueuedForReception,
        16);
    // The circuit is ended and called again: b cannot take text, so it asks the caller to wait.
    ASSERT_EQ(t.rig.command("a", command::kCloseLink).returnCode(), 0);
    t.rig.run(100);
    ASSERT_EQ(t.open("a"), 0);
    // Longer than max_retransmissions (10) repeats would last: WACK is no refusal.
    t.rig.run(3000);
    EXPECT_EQ(t.state("b"), kCircuitAssuranceState);
    OperationalStats b = t.rig.operational("b");
    EXPECT_GT(b.sent(CamFrameType::Wack), 11);
    EXPECT_EQ(t.rig.bscErrors("b").counters[bscerr::kCamNoBuffers], b.sent(CamFrameType::Wack));
    EXPECT_EQ(t.rig.operational("a").received(CamFrameType::Wack), b.sent(CamFrameType::Wack));
    EXPECT_EQ(b.received(CamFrameType::Connect), 1);
    // The host makes room (the queue cannot be read in circuit assurance mode); the next ID
    // ENQ makes the circuit.
    Reply flushed = t.rig.command("b", command::kFlushBscTextBuffers, {0x01});
    ASSERT_EQ(flushed.returnCode(), 0);
    EXPECT_EQ(flushed.data.at(0), 16);
    t.rig.run(1000);
    EXPECT_EQ(t.state("b"), 1);
    EXPECT_EQ(t.state("a"), 1);
    EXPECT_EQ(t.rig.operational("b").received(CamFrameType::Connect), 2);
}

TEST(SimFirmwareSwitched, UnansweredCallerRepeatsThenDisconnects) {
    // b is loaded and listening with its modem ready but its link closed: nothing answers.
    const uint8_t retries = 3;
    SwitchedPair t(dialUp(true, retries), dialUp(false));
    ASSERT_EQ(t.open("a"), 0);
    t.rig.run(20000);
    OperationalStats a = t.rig.operational("a");
    EXPECT_EQ(a.sent(CamFrameType::IdEnq), retries + 1);
    EXPECT_EQ(a.sent(CamFrameType::Disc), 1);
    EXPECT_EQ(t.state("a"), kCircuitAssuranceState);
    EXPECT_EQ(t.rig.write("a", {0xC1}, 0).returnCode(), returncode::kCircuitAssurance);
    // It stays quiet afterwards.
    t.rig.run(20000);
    EXPECT_EQ(t.rig.operational("a").sent(CamFrameType::IdEnq), retries + 1);
}

TEST(SimFirmwareSwitched, BidWithoutIdentificationIsAnsweredWithIdNak) {
    // a is an ordinary leased-line station; its plain bid reaches b in circuit assurance mode.
    BscConfig leased = testConfig(false);
    leased.set(bscparam::kMaxRetransmissions, 1);
    SwitchedPair t(leased, dialUp(false));
    ASSERT_EQ(t.open("b"), 0);
    ASSERT_EQ(t.open("a"), 0);
    ASSERT_EQ(t.rig.write("a", {0xC1}, 0).returnCode(), 0);
    t.rig.run(3000);
    OperationalStats b = t.rig.operational("b");
    EXPECT_GE(b.received(CamFrameType::IdEnq), 1);
    EXPECT_EQ(b.sent(CamFrameType::Nak), b.received(CamFrameType::IdEnq));
    EXPECT_EQ(b.sent(CamFrameType::IdAck0), 0);
    EXPECT_EQ(t.rig.bscErrors("b").counters[bscerr::kCamBadFormat], b.sent(CamFrameType::Nak));
    EXPECT_EQ(t.state("b"), kCircuitAssuranceState);
    // The leased station saw its bids refused and gave the text up; nothing was acknowledged.
    EXPECT_EQ(t.rig.operational("a").received(FrameType::Nak), b.sent(CamFrameType::Nak));
    EXPECT_EQ(t.rig.bscErrors("a").counters[bscerr::kTransmitRetriesExceeded], 1);
}

TEST(SimFirmwareSwitched, CarrierLossPutsTheStationBackInCircuitAssurance) {
    SwitchedPair t;
    ASSERT_EQ(t.open("b"), 0);
    ASSERT_EQ(t.open("a"), 0);
    t.rig.run(200);
    ASSERT_EQ(t.state("a"), 1);
    ASSERT_TRUE(
        t.rig.machine().machine().holdModemSignalLow("b", sim::line::ModemSignal::Dcd, true));
    t.rig.run(50);
    EXPECT_EQ(t.state("b"), kCircuitAssuranceState);
    EXPECT_EQ(t.rig.read("b").returnCode(), returncode::kCircuitAssurance);
    // Carrier back: the caller is still connected, so the answering station waits for the
    // next exchange, which the caller starts when its own carrier comes again.
    ASSERT_TRUE(
        t.rig.machine().machine().holdModemSignalLow("b", sim::line::ModemSignal::Dcd, false));
    t.rig.run(50);
    EXPECT_EQ(t.state("b"), kCircuitAssuranceState);
}
