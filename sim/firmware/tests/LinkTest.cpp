// Two cards on one line, in virtual time, seen only through their mailboxes.
#include <gtest/gtest.h>

#include <map>

#include "common/protocol/Commands.h"
#include "common/protocol/LinkStatus.h"
#include "common/protocol/ModemSignals.h"
#include "common/protocol/ReturnCodes.h"
#include "sim/firmware/tests/FirmwareRig.h"

using namespace kova;
using namespace kova::protocol;
using kova::sim::testing::FirmwareRig;
using kova::sim::testing::Reply;
using kova::sim::testing::t380Machine;
using kova::sim::testing::testConfig;

namespace {

// Two T380 cards joined by line l1, loaded with the point-to-point firmware and opened.
struct TwoCards {
    // The cards open by themselves through auto-open in the default records, so tests send no open
    // command. The records are separate parameters so that a test can give the two stations
    // different roles.
    explicit TwoCards(const std::string &lineExtra = "", BscConfig a = testConfig(true),
                      BscConfig b = testConfig(true))
        : rig(t380Machine(2, true, lineExtra)) {
        rig.load("a", a);
        rig.load("b", b);
    }
    FirmwareRig rig;
};

// Takes ints so that character literals and hex values can be mixed in one list; each value keeps
// its low eight bits.
std::vector<uint8_t> bytesOf(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) {
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// The frame-type counters that moved between two readings, as index -> change.
std::map<size_t, int> frameCounterChanges(const OperationalStats &before,
                                          const OperationalStats &after) {
    std::map<size_t, int> moved;
    // Counters below kFirstFrameSent are left out, so totals such as kReceivedFramesProcessed need
    // their own check. Since unmoved counters get no entry, comparing the whole map also proves
    // that no other frame type was counted.
    for (size_t i = opstat::kFirstFrameSent; i < kOperationalCounterCount; ++i) {
        if (after.counters[i] != before.counters[i]) {
            moved[i] = after.counters[i] - before.counters[i];
        }
    }
    return moved;
}

// Text of a given size that every block form can carry: EBCDIC letters for normal text;
// every byte value but DLE for transparent text, so that no DLE is doubled on the line and
// the block takes exactly its size against max_data_frame_size.
std::vector<uint8_t> longText(size_t size, bool transparent) {
    static const uint8_t letters[] = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,
                                      0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9};
    std::vector<uint8_t> text(size);
    for (size_t i = 0; i < size; ++i) {
        // Because 7 is odd, i * 7 + 3 runs through all 256 byte values before it repeats. It first
        // gives 0x10 at i = 75 (528, low byte 0x10), and the next line turns that into 0x11.
        uint8_t b = transparent ? static_cast<uint8_t>(i * 7 + 3) : letters[i % sizeof letters];
        text[i] = b == 0x10 ? 0x11 : b;
    }
    return text;
}

// The default record with room for the longest block the record allows. With line speed 0
// the card runs on the line's clock, 9600 bit/s on a line that does not set clock_bps.
BscConfig longBlockConfig() {
    // Unlike testConfig(), this leaves the line speed and auto-open at their defaults. The tests
    // using it send no open command, so they depend on the default opening the card.
    BscConfig config = BscConfig::defaults();
    config.set(bscparam::kMaxDataFrameSize, 4000);
    return config;
}

}  // namespace

// The exchange is ENQ, ACK0, the text block, ACK1, EOT: three frames from a and two from b. The
// text holds DLE STX and DLE ETX pairs and an EBCDIC SYN (0x32), which must pass as data and not
// end the block or vanish.
TEST(SimFirmwareLink, OneTransparentEtxBlockMovesExactlyTheExpectedCounters) {
    TwoCards t;
    // Baseline readings, so that the comparison covers only what the one message causes.
    OperationalStats senderBefore = t.rig.operational("a");
    OperationalStats receiverBefore = t.rig.operational("b");

    std::vector<uint8_t> text = bytesOf({0x10, 0x02, 0x32, 0x00, 0xFF, 0x10, 0x03, 0x41});
    ASSERT_EQ(t.rig.write("a", text, bscflags::kTransparent).returnCode(), 0);
    t.rig.run(2000);

    Reply got = t.rig.read("b");
    ASSERT_EQ(got.returnCode(), 0);
    EXPECT_EQ(got.data, text);
    EXPECT_EQ(got.header.bscFlags, bscflags::kTransparent);

    OperationalStats sender = t.rig.operational("a");
    OperationalStats receiver = t.rig.operational("b");
    std::map<size_t, int> senderExpected = {{sentCounterIndex(FrameType::Enq), 1},
                                            {sentCounterIndex(FrameType::Etx), 1},
                                            {sentCounterIndex(FrameType::Eot), 1},
                                            {receivedCounterIndex(FrameType::Ack0), 1},
                                            {receivedCounterIndex(FrameType::Ack1), 1}};
    std::map<size_t, int> receiverExpected = {{receivedCounterIndex(FrameType::Enq), 1},
                                              {receivedCounterIndex(FrameType::Etx), 1},
                                              {receivedCounterIndex(FrameType::Eot), 1},
                                              {sentCounterIndex(FrameType::Ack0), 1},
                                              {sentCounterIndex(FrameType::Ack1), 1}};
    EXPECT_EQ(frameCounterChanges(senderBefore, sender), senderExpected);
    EXPECT_EQ(frameCounterChanges(receiverBefore, receiver), receiverExpected);
    auto moved = [](const OperationalStats &b, const OperationalStats &a, size_t i) {
        return a.counters[i] - b.counters[i];
    };
    // Three frames reach b (ENQ, the ETX block, EOT) and two reach a (ACK0, ACK1). Sync counts
    // that match the frame counts mean that no sync was parsed without a frame following it.
    EXPECT_EQ(moved(receiverBefore, receiver, opstat::kReceivedFramesProcessed), 3);
    EXPECT_EQ(moved(receiverBefore, receiver, opstat::kMessageSyncsParsed), 3);
    EXPECT_EQ(moved(senderBefore, sender, opstat::kReceivedFramesProcessed), 2);
    EXPECT_EQ(moved(senderBefore, sender, opstat::kMessageSyncsParsed), 2);

    EXPECT_EQ(t.rig.read("b").returnCode(), returncode::kNoTextAvailable);
    // Comparing the whole record with a default one makes an unexpected error of any kind fail the
    // test, not just those someone thought to list.
    EXPECT_EQ(t.rig.bscErrors("a"), BscErrorStats{});
    EXPECT_EQ(t.rig.bscErrors("b"), BscErrorStats{});
}

TEST(SimFirmwareLink, BlocksArriveByteExactWithTheirEndingsAndTransparency) {
    TwoCards t;
    struct Block {
        std::vector<uint8_t> text;
        uint8_t flags;
    };
    // Covers each ending in normal and transparent form except normal text in an ETX block without
    // data. The bytes include EBCDIC control codes such as 0x26 (ETB), 0x1F (ITB) and 0x03 (ETX)
    // as transparent data. The last block is empty and must still arrive as a block with return
    // code 0, distinct from kNoTextAvailable.
    const std::vector<Block> blocks = {
        {bytesOf({0x10, 0x10, 0x26, 0x00, 0x01}), bscflags::kTransparent | bscflags::kEtb},
        {bytesOf({0xC1, 0xC2, 0xC3}), 0},
        {bytesOf({0x40, 0x41}), bscflags::kItb},
        {bytesOf({0x10, 0x1F, 0x03}), bscflags::kTransparent | bscflags::kItb},
        {bytesOf({0x7F}), bscflags::kEtb},
        {{}, bscflags::kTransparent},
    };
    // Everything is queued before time moves, so after an ETB or ITB block the next one is already
    // waiting and a has no reason to stall in the middle of a message.
    for (const Block &b : blocks) {
        ASSERT_EQ(t.rig.write("a", b.text, b.flags).returnCode(), 0);
    }
    t.rig.run(3000);
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        Reply got = t.rig.read("b");
        ASSERT_EQ(got.returnCode(), 0);
        EXPECT_EQ(got.data, blocks[i].text);
        EXPECT_EQ(got.header.bscFlags, blocks[i].flags);
    }
    EXPECT_EQ(t.rig.read("b").returnCode(), returncode::kNoTextAvailable);
    OperationalStats sender = t.rig.operational("a");
    // Two of each ending, as queued: ETB for the first and fifth blocks, ITB for the third and
    // fourth, ETX for the second and sixth.
    EXPECT_EQ(sender.sent(FrameType::Etb), 2);
    EXPECT_EQ(sender.sent(FrameType::Itb), 2);
    EXPECT_EQ(sender.sent(FrameType::Etx), 2);
    EXPECT_EQ(t.rig.operational("b").received(FrameType::Itb), 2);
}

TEST(SimFirmwareLink, AsciiLineCarriesNormalAndTransparentText) {
    BscConfig ascii = testConfig(true);
    ascii.set(bscparam::kEbcdicEncoding, 0);
    TwoCards t("", ascii, ascii);
    // 0x32 is the digit 2 in ASCII but SYN in EBCDIC, so it survives in normal text only if both
    // cards really switched code. The transparent text below does the reverse with ASCII SYN, DLE
    // and ENQ (0x16, 0x10, 0x05).
    ASSERT_EQ(t.rig.write("a", bytesOf({'H', 'I', 0x32}), 0).returnCode(), 0);
    ASSERT_EQ(t.rig.write("a", bytesOf({0x16, 0x10, 0x05}), bscflags::kTransparent).returnCode(),
              0);
    t.rig.run(2000);
    EXPECT_EQ(t.rig.read("b").data, bytesOf({'H', 'I', 0x32}));
    EXPECT_EQ(t.rig.read("b").data, bytesOf({0x16, 0x10, 0x05}));
}

// Both texts are queued before time runs, so both stations bid for the line together. Whatever mix
// of primary and secondary is set, the collision has to be resolved with both texts delivered and
// neither given up.
TEST(SimFirmwareLink, TextGoesBothWaysWhenBothStationsBidAtOnce) {
    struct Case {
        const char *what;
        int secondaryA;
        int secondaryB;
    };
    const Case cases[] = {
        {"both secondary", 1, 1}, {"both primary", 0, 0}, {"a primary", 0, 1}, {"b primary", 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BscConfig a = testConfig(true);
        BscConfig b = testConfig(true);
        a.set(bscparam::kSecondaryStation, c.secondaryA);
        b.set(bscparam::kSecondaryStation, c.secondaryB);
        // No conversational replies: each text must win the line on its own bid.
        a.set(bscparam::kConversationalMode, 0);
        b.set(bscparam::kConversationalMode, 0);
        TwoCards t("", a, b);
        ASSERT_EQ(t.rig.write("a", bytesOf({0xC1, 0xC2, 0xC3}), 0).returnCode(), 0);
        ASSERT_EQ(t.rig.write("b", bytesOf({0xC4, 0xC5, 0xC6}), 0).returnCode(), 0);
        t.rig.run(10000);
        Reply atB = t.rig.read("b");
        Reply atA = t.rig.read("a");
        EXPECT_EQ(atB.returnCode(), 0);
        EXPECT_EQ(atB.data, bytesOf({0xC1, 0xC2, 0xC3}));
        EXPECT_EQ(atA.returnCode(), 0);
        EXPECT_EQ(atA.data, bytesOf({0xC4, 0xC5, 0xC6}));
        EXPECT_EQ(t.rig.bscErrors("a").counters[bscerr::kTransmitRetriesExceeded], 0);
        EXPECT_EQ(t.rig.bscErrors("b").counters[bscerr::kTransmitRetriesExceeded], 0);
        // Two bids that followed each other cleanly would need only two ENQs. A third shows that
        // the bids did collide and at least one was repeated.
        EXPECT_GE(t.rig.operational("a").sent(FrameType::Enq) +
                      t.rig.operational("b").sent(FrameType::Enq),
                  3);
    }
}

TEST(SimFirmwareLink, ConversationalReplyAnswersTheMessage) {
    TwoCards t;
    // b's text is written while b answers a's bid, so it is waiting when a's message comes:
    // b answers with it in place of the acknowledgement.
    ASSERT_EQ(t.rig.write("a", bytesOf({1}), 0).returnCode(), 0);
    // At 56000 bit/s, 3 ms is 168 bits, or 21 characters: enough for a's bid to reach b but not
    // for the exchange to finish.
    t.rig.run(3);
    // Pins the moment the test depends on. If the timing shifts, it stops here instead of failing
    // later on counters that are hard to explain.
    ASSERT_EQ(decodeLinkStatus(t.rig.command("b", command::kLinkStatus).data).internalState, 4);
    ASSERT_EQ(t.rig.write("b", bytesOf({2}), 0).returnCode(), 0);
    t.rig.run(3000);
    EXPECT_EQ(t.rig.read("b").data, bytesOf({1}));
    EXPECT_EQ(t.rig.read("a").data, bytesOf({2}));
    OperationalStats a = t.rig.operational("a");
    OperationalStats b = t.rig.operational("b");
    EXPECT_EQ(a.counters[opstat::kConversationalRepliesReceived], 1);
    EXPECT_EQ(b.counters[opstat::kEtxSentAsConversationalReply], 1);
    // The reply stands in for the acknowledgement of a's block, so b must not send an ACK1 as
    // well.
    EXPECT_EQ(b.sent(FrameType::Ack1), 0);
}

TEST(SimFirmwareLink, NoisyLineRetransmitsAndDeliversOnce) {
    BscConfig config = testConfig(true);
    // A generous limit, so that noise causes repeats but never makes a give up and discard a text.
    config.set(bscparam::kMaxRetransmissions, 50);
    TwoCards t("error_rate = 0.002\n", config, config);
    std::vector<std::vector<uint8_t>> texts;
    for (int i = 0; i < 12; ++i) {
        std::vector<uint8_t> text(60);
        for (size_t j = 0; j < text.size(); ++j) {
            // Each text starts at a different value (0, 7, 14, ...), so a lost, repeated or
            // swapped block shows up as a mismatch. The first three also contain 0x10, so DLE in
            // transparent text is tested under noise too.
            text[j] = static_cast<uint8_t>(i * 7 + j);
        }
        texts.push_back(text);
        ASSERT_EQ(t.rig.write("a", text, bscflags::kTransparent).returnCode(), 0);
    }
    t.rig.run(120000);
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        Reply got = t.rig.read("b");
        ASSERT_EQ(got.returnCode(), 0);
        EXPECT_EQ(got.data, texts[i]);
    }
    // Finding nothing left after the twelve expected texts is what rules out a duplicate at the
    // end.
    EXPECT_EQ(t.rig.read("b").returnCode(), returncode::kNoTextAvailable);
    OperationalStats sender = t.rig.operational("a");
    OperationalStats receiver = t.rig.operational("b");
    BscErrorStats senderErrors = t.rig.bscErrors("a");
    BscErrorStats receiverErrors = t.rig.bscErrors("b");
    // These lower bounds prove that the noise hit something. Without them, a run in which no block
    // was damaged would pass and say nothing about recovery.
    EXPECT_GT(receiver.sent(FrameType::Nak), 0);
    EXPECT_GT(sender.received(FrameType::Nak), 0);
    EXPECT_GT(senderErrors.counters[bscerr::kNakAfterText], 0);
    EXPECT_GT(receiverErrors.counters[bscerr::kReceiverBadBcc], 0);
    EXPECT_GT(sender.sent(FrameType::Etx), texts.size());  // retransmissions
    EXPECT_EQ(senderErrors.counters[bscerr::kTransmitRetriesExceeded], 0);
}

TEST(SimFirmwareLink, CutLineRunsTheRetriesOutAndDiscards) {
    BscConfig config = testConfig(true);
    config.set(bscparam::kMaxRetransmissions, 3);
    TwoCards t("", config, config);
    ASSERT_TRUE(t.rig.machine().machine().setLineCut("l1", true));
    // Gives both cards time to notice the lost carrier before their status and counters are read.
    t.rig.run(10);
    Reply modem = t.rig.command("a", command::kReadModemStatus);
    EXPECT_EQ(modem.data.at(0) & modemstatus::kDcd, 0);
    EXPECT_EQ(t.rig.commsErrors("a").counters[commserr::kDcdDroppedUnexpectedly], 1);
    EXPECT_EQ(t.rig.commsErrors("b").counters[commserr::kDcdDroppedUnexpectedly], 1);

    ASSERT_EQ(t.rig.write("a", bytesOf({1, 2}), 0).returnCode(), 0);
    t.rig.run(20000);
    BscErrorStats errors = t.rig.bscErrors("a");
    EXPECT_EQ(errors.counters[bscerr::kTransmitRetriesExceeded], 1);
    EXPECT_EQ(t.rig.operational("a").sent(FrameType::Enq), 4);  // the bid and three retries
    Reply status = t.rig.command("a", command::kLinkStatus);
    // A text whose retries have run out must leave the queue, or it would go out ahead of the next
    // one once the line is back.
    EXPECT_EQ(decodeLinkStatus(status.data).framesQueuedForTransmission, 0);
    EXPECT_EQ(t.rig.read("b").returnCode(), returncode::kNoTextAvailable);

    // Restored, the line carries text again.
    ASSERT_TRUE(t.rig.machine().machine().setLineCut("l1", false));
    t.rig.run(10);
    EXPECT_NE(t.rig.command("a", command::kReadModemStatus).data.at(0) & modemstatus::kDcd, 0);
    ASSERT_EQ(t.rig.write("a", bytesOf({0xF3}), 0).returnCode(), 0);
    t.rig.run(20000);
    // This is the first block b ever hands over, so it also proves that the discarded {1, 2} was
    // not sent late.
    EXPECT_EQ(t.rig.read("b").data, bytesOf({0xF3}));
}

// Sixteen one-byte messages fill b's receive queue. b accepts the last one but answers WACK, and a
// keeps asking with ENQ until a host read makes room.
TEST(SimFirmwareLink, FullReceiverAnswersWackUntilTheHostReads) {
    TwoCards t;
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(t.rig.write("a", {static_cast<uint8_t>(0xC0 + i)}, 0).returnCode(), 0);
    }
    t.rig.run(5000);
    EXPECT_EQ(
        decodeLinkStatus(t.rig.command("b", command::kLinkStatus).data).framesQueuedForReception,
        16);
    OperationalStats waiting = t.rig.operational("a");
    EXPECT_GE(waiting.received(FrameType::Wack), 2);  // the sixteenth block, then each ENQ
    EXPECT_EQ(waiting.sent(FrameType::Eot), 0);       // a still holds the line
    // A single read is enough: it frees one place, so b can answer a's next ENQ with a normal
    // acknowledgement and a can finish.
    ASSERT_EQ(t.rig.read("b").data, std::vector<uint8_t>{0xC0});
    t.rig.run(2000);
    OperationalStats done = t.rig.operational("a");
    // Counted since the card was loaded, so one EOT means a sent all sixteen messages without
    // giving up the line between them.
    EXPECT_EQ(done.sent(FrameType::Eot), 1);
    EXPECT_EQ(decodeLinkStatus(t.rig.command("a", command::kLinkStatus).data).internalState, 1);
    for (int i = 1; i < 16; ++i) {
        EXPECT_EQ(t.rig.read("b").data, std::vector<uint8_t>{static_cast<uint8_t>(0xC0 + i)});
    }
    // WACK held the sender back in time, so no block arrived without a buffer to take it.
    EXPECT_EQ(t.rig.bscErrors("b").counters[bscerr::kReceiverNoBuffers], 0);
}

// An ETB block promises more of the message. While the host has not supplied it, a holds the line
// with TTD, b answers each with NAK, and after three a gives up with EOT.
TEST(SimFirmwareLink, MessageWaitingForItsNextBlockHoldsTheLineWithTtd) {
    TwoCards t;
    ASSERT_EQ(t.rig.write("a", {0xC1}, bscflags::kEtb).returnCode(), 0);
    t.rig.run(10000);
    OperationalStats a = t.rig.operational("a");
    OperationalStats b = t.rig.operational("b");
    EXPECT_EQ(a.sent(FrameType::Ttd), 3);  // TTD_retries
    EXPECT_EQ(b.received(FrameType::Ttd), 3);
    EXPECT_EQ(b.sent(FrameType::Nak), 3);
    EXPECT_EQ(a.sent(FrameType::Eot), 1);
    EXPECT_EQ(t.rig.bscErrors("b").counters[bscerr::kTtdReceived], 3);
    // Also takes the first block out of b's queue, so the reads at the end of the test start with
    // 0xC2.
    EXPECT_EQ(t.rig.read("b").header.bscFlags, bscflags::kEtb);

    // Written during the pause between TTDs, the rest of the message goes at once.
    ASSERT_EQ(t.rig.write("a", {0xC2}, bscflags::kEtb).returnCode(), 0);
    t.rig.run(300);
    ASSERT_EQ(t.rig.write("a", {0xC3}, 0).returnCode(), 0);
    t.rig.run(3000);
    // The counter runs on from the first part: three TTDs there, plus one sent before 0xC3 was
    // written. More would mean that a kept stalling although the block was ready.
    EXPECT_EQ(t.rig.operational("a").sent(FrameType::Ttd), 4);
    EXPECT_EQ(t.rig.read("b").data, std::vector<uint8_t>{0xC2});
    Reply last = t.rig.read("b");
    EXPECT_EQ(last.data, std::vector<uint8_t>{0xC3});
    EXPECT_EQ(last.header.bscFlags, 0);
}

TEST(SimFirmwareLink, ReceiverWithTextAsksForTheLineWithRvi) {
    BscConfig plain = testConfig(true);
    // With conversational mode on, b could answer with its text directly and would have no need to
    // ask for the line by RVI.
    plain.set(bscparam::kConversationalMode, 0);
    TwoCards t("", plain, plain);
    ASSERT_EQ(t.rig.write("a", {0xC1}, 0).returnCode(), 0);
    // The second text leaves a with more to send after its first block, so there is something for
    // b's RVI to interrupt.
    ASSERT_EQ(t.rig.write("a", {0xC2}, 0).returnCode(), 0);
    t.rig.run(3);
    ASSERT_EQ(t.rig.write("b", {0xD1}, 0).returnCode(), 0);
    t.rig.run(5000);
    EXPECT_EQ(t.rig.operational("b").sent(FrameType::Rvi), 1);
    EXPECT_EQ(t.rig.operational("a").received(FrameType::Rvi), 1);
    // The reads prove that all three texts arrive and that a's two stay in order. They do not show
    // whether 0xC2 crossed the line before or after b's text.
    EXPECT_EQ(t.rig.read("a").data, std::vector<uint8_t>{0xD1});
    EXPECT_EQ(t.rig.read("b").data, std::vector<uint8_t>{0xC1});
    EXPECT_EQ(t.rig.read("b").data, std::vector<uint8_t>{0xC2});
}

TEST(SimFirmwareLink, ControlHooksHoldCtsLowAndChangeTheErrorRate) {
    TwoCards t;
    kova::sim::Machine &machine = t.rig.machine().machine();
    // Holding CTS low keeps a from transmitting at all: the wait times out and is counted, and no
    // ENQ goes out. The text written meanwhile is not lost; it is read at b once CTS is released.
    ASSERT_TRUE(machine.holdModemSignalLow("a", kova::sim::line::ModemSignal::Cts, true));
    // An unknown card name is reported as false, and so is an unknown line name in
    // setLineErrorRate() below.
    EXPECT_FALSE(machine.holdModemSignalLow("nowhere", kova::sim::line::ModemSignal::Cts, true));
    t.rig.run(1);
    EXPECT_EQ(t.rig.command("a", command::kReadModemStatus).data.at(0) & modemstatus::kCts, 0);
    EXPECT_EQ(t.rig.commsErrors("a").counters[commserr::kCtsDroppedUnexpectedly], 1);
    ASSERT_EQ(t.rig.write("a", {0xC1}, 0).returnCode(), 0);
    t.rig.run(2000);
    EXPECT_GT(t.rig.commsErrors("a").counters[commserr::kCtsWaitTimeouts], 0);
    EXPECT_EQ(t.rig.operational("a").sent(FrameType::Enq), 0);
    EXPECT_EQ(t.rig.read("b").returnCode(), returncode::kNoTextAvailable);

    ASSERT_TRUE(machine.holdModemSignalLow("a", kova::sim::line::ModemSignal::Cts, false));
    // Set before time moves again, so the waiting 0xC1 already travels over the noisy line.
    ASSERT_TRUE(machine.setLineErrorRate("l1", 0.003));
    EXPECT_FALSE(machine.setLineErrorRate("l9", 0.5));
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(t.rig.write("a", std::vector<uint8_t>(80, 0xC2), 0).returnCode(), 0);
    }
    t.rig.run(60000);
    // Only the oldest block is checked for content. The six long ones are there to give the noise
    // enough bits to damage, which the bad BCC count then confirms.
    EXPECT_EQ(t.rig.read("b").data, std::vector<uint8_t>{0xC1});
    EXPECT_GT(t.rig.bscErrors("b").counters[bscerr::kReceiverBadBcc], 0);
}

// Each group is one transmission of three blocks: ITB transparent, ITB normal, then a plain block
// that ends it with ETX. An error in a later block makes a repeat the earlier ones, and b must not
// hand those to the host again.
TEST(SimFirmwareLink, NoisyLineDeliversItbGroupsWholeAndOnce) {
    BscConfig config = testConfig(true);
    config.set(bscparam::kMaxRetransmissions, 50);
    TwoCards t("error_rate = 0.002\n", config, config);
    std::vector<std::pair<std::vector<uint8_t>, uint8_t>> blocks;
    for (int group = 0; group < 4; ++group) {
        for (uint8_t flags : {uint8_t(bscflags::kItb | bscflags::kTransparent),
                              uint8_t(bscflags::kItb), uint8_t(0)}) {
            // The fill byte is 0xC0 plus the block's overall index, so each of the twelve is
            // recognisable: the second block of the second group has index 4 and is filled with
            // 0xC4.
            std::vector<uint8_t> text(40, static_cast<uint8_t>(0xC0 + blocks.size()));
            blocks.emplace_back(text, flags);
            ASSERT_EQ(t.rig.write("a", text, flags).returnCode(), 0);
        }
    }
    t.rig.run(120000);
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        Reply got = t.rig.read("b");
        ASSERT_EQ(got.returnCode(), 0);
        EXPECT_EQ(got.data, blocks[i].first);
        EXPECT_EQ(got.header.bscFlags, blocks[i].second);
    }
    EXPECT_EQ(t.rig.read("b").returnCode(), returncode::kNoTextAvailable);
    EXPECT_GT(t.rig.operational("b").sent(FrameType::Nak), 0);
}

// At 9600 bit/s a block of more than about 1185 bytes is longer on the line than the
// receiver's rx_data_timer (one second by default), which runs from its ACK0. The receiver
// counts the block as arriving from its first character, so every size the record allows
// arrives, once and without a retransmission.
TEST(SimFirmwareLink, LongBlocksArriveWholeAtTheDefaultLineSpeed) {
    // 9600 bit/s is 1200 characters a second, so 1185 to 1187 bytes plus framing straddle the
    // one-second timer. 4000 is the limit set by longBlockConfig() and takes about 3.3 seconds.
    const size_t sizes[] = {1, 1185, 1186, 1187, 2000, 4000};
    for (bool transparent : {false, true}) {
        for (size_t size : sizes) {
            SCOPED_TRACE(std::to_string(size) + (transparent ? " transparent" : " normal"));
            // A fresh pair for each case starts the counters anew, so the checks below can expect
            // exact totals without a baseline reading.
            TwoCards t("", longBlockConfig(), longBlockConfig());
            std::vector<uint8_t> text = longText(size, transparent);
            uint8_t flags = transparent ? bscflags::kTransparent : 0;
            ASSERT_EQ(t.rig.write("a", text, flags).returnCode(), 0);
            t.rig.run(20000);

            Reply got = t.rig.read("b");
            EXPECT_EQ(got.returnCode(), 0);
            EXPECT_EQ(got.data, text);
            EXPECT_EQ(got.header.bscFlags, flags);
            EXPECT_EQ(t.rig.read("b").returnCode(), returncode::kNoTextAvailable);
            EXPECT_EQ(t.rig.operational("a").sent(FrameType::Etx), 1);
            EXPECT_EQ(t.rig.operational("a").sent(FrameType::Enq), 1);  // the bid only
            EXPECT_EQ(t.rig.operational("b").received(FrameType::Etx), 1);
            EXPECT_EQ(t.rig.bscErrors("a"), BscErrorStats{});
            EXPECT_EQ(t.rig.bscErrors("b"), BscErrorStats{});
            EXPECT_EQ(decodeLinkStatus(t.rig.command("a", command::kLinkStatus).data)
                          .framesQueuedForTransmission,
                      0);
        }
    }
}

// A long conversational reply takes longer than the sender's response_timer, which runs
// from the end of its block: the sender waits for the reply that has begun to arrive
// instead of asking again with ENQ.
TEST(SimFirmwareLink, LongConversationalReplyIsNotTimedOut) {
    TwoCards t("", longBlockConfig(), longBlockConfig());
    ASSERT_EQ(t.rig.write("a", bytesOf({0xC1}), 0).returnCode(), 0);
    // The default line is slower than in the short conversational test: 30 ms at 9600 bit/s is 288
    // bits, or 36 characters. The state check that follows confirms that b is still answering the
    // bid.
    t.rig.run(30);
    ASSERT_EQ(decodeLinkStatus(t.rig.command("b", command::kLinkStatus).data).internalState, 4);
    // 3000 bytes take 2.5 seconds at 9600 bit/s. longText() leaves out DLE, so no doubling makes
    // the block longer.
    std::vector<uint8_t> reply = longText(3000, true);
    ASSERT_EQ(t.rig.write("b", reply, bscflags::kTransparent).returnCode(), 0);
    t.rig.run(20000);

    EXPECT_EQ(t.rig.read("b").data, bytesOf({0xC1}));
    Reply got = t.rig.read("a");
    ASSERT_EQ(got.returnCode(), 0);
    EXPECT_EQ(got.data, reply);
    OperationalStats a = t.rig.operational("a");
    EXPECT_EQ(a.counters[opstat::kConversationalRepliesReceived], 1);
    EXPECT_EQ(a.sent(FrameType::Enq), 1);  // the bid only
    // One ETX block from b means the long reply went out once and was not cut short and repeated.
    EXPECT_EQ(t.rig.operational("b").sent(FrameType::Etx), 1);
    EXPECT_EQ(t.rig.bscErrors("a"), BscErrorStats{});
    EXPECT_EQ(t.rig.bscErrors("b"), BscErrorStats{});
}
