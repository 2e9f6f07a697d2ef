/*
 * Checks a bridge that turns a stream peer's bytes into bursts for a synchronous line, and a
 * card's bursts back into stream bytes. Stream bytes go in through fromWire and the resulting
 * bursts are read with a line decoder; the card's side is built with the line encoder and handed
 * to fromLine. The bridge remembers how far a conversation has come, so the calls in a test form a
 * dialogue whose order matters, even where a return value is dropped. Framing, acknowledgement
 * numbering, recovery after bad input and both code sets are covered.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sim/bsc/FrameDecoder.h"
#include "sim/bsc/FrameEncoder.h"
#include "sim/tcp/WireBridge.h"

// The stream side is written out byte by byte in EBCDIC, as a peer sends it; the line side is
// made and read with the line codec, as a card does.
namespace kova::sim::tcp {
namespace {

using bsc::CodeSet;
using bsc::Frame;
using bsc::FrameKind;
using Bytes = std::vector<uint8_t>;

// These values hold for EBCDIC only: ENQ is 0x2D here but 0x05 in ASCII, so the ASCII test writes
// its own bytes. ACK0 is the second byte of a pair and needs DLE before it.
constexpr uint8_t SOH = 0x01, STX = 0x02, ETX = 0x03, DLE = 0x10, ETB = 0x26, ENQ = 0x2D,
                  SYN = 0x32, EOT = 0x37, NAK = 0x3D, ACK0 = 0x70, ACK1 = 0x61, ITB = 0x1F;

class WireBridgeTest : public ::testing::Test {
  protected:
    // What the card receives from a burst the bridge made.
    std::vector<Frame> onLine(const std::vector<Bytes> &bursts) {
        std::vector<Frame> frames;
        for (const Bytes &burst : bursts) {
            // A new decoder per burst carries nothing over, so a frame cut across two bursts would
            // not be found. Each burst has to be complete in itself.
            bsc::FrameDecoder decoder(CodeSet::Ebcdic);
            for (Frame &f : decoder.push(burst)) {
                frames.push_back(std::move(f));
            }
        }
        return frames;
    }
    Bytes cardSends(FrameKind kind) { return bridge.fromLine(encoder.control(kind)); }
    // The encoder's result is dereferenced at once, so the text passed in must be one that the
    // encoder accepts.
    Bytes cardSendsText(const Bytes &text, bool transparent, protocol::TextEnd end) {
        return bridge.fromLine(*encoder.text(bsc::TextBlock{text, transparent}, end));
    }

    // GoogleTest builds a new fixture for each test, so no bid or block of an earlier test is left
    // in the bridge. The encoder must use the same code set as the bridge that reads its bursts.
    bsc::FrameEncoder encoder{CodeSet::Ebcdic, bsc::FrameOptions{1, 0, 1}};
    WireBridge bridge{CodeSet::Ebcdic, 512};
};

TEST_F(WireBridgeTest, PeerBidReachesTheCardAsEnqAndItsAck0GoesBackAsDleAck0) {
    std::vector<Frame> frames = onLine(bridge.fromWire(Bytes{SOH, ENQ}));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].kind, FrameKind::Enq);
    EXPECT_TRUE(frames[0].text.empty());
    EXPECT_EQ(cardSends(FrameKind::Ack0), (Bytes{DLE, ACK0}));
}

TEST_F(WireBridgeTest, CardTextGoesOutWithoutSynsBlockCheckOrPads) {
    EXPECT_EQ(cardSendsText({0xC1, 0xC2}, false, protocol::TextEnd::Etx),
              (Bytes{STX, 0xC1, 0xC2, ETX}));
    // In transparent text a DLE in the data is doubled so that it can't be taken for the start of
    // a control pair: C1 10 C3 leaves as C1 10 10 C3 between DLE STX and DLE ETB.
    EXPECT_EQ(cardSendsText({0xC1, DLE, 0xC3}, true, protocol::TextEnd::Etb),
              (Bytes{DLE, STX, 0xC1, DLE, DLE, 0xC3, DLE, ETB}));
}

TEST_F(WireBridgeTest, PeerTransparentBlockLosesItsDoubledDleAndSynFill) {
    // The leading SYNs are fill. After DLE STX a lone 0x01 or 0x37 is data although it equals SOH
    // or EOT, DLE DLE stands for one DLE, and DLE SYN is fill. Three data bytes remain: 01 10 37.
    std::vector<Frame> frames = onLine(
        bridge.fromWire(Bytes{SYN, SYN, DLE, STX, 0x01, DLE, DLE, DLE, SYN, 0x37, DLE, ETX}));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].good());
    EXPECT_TRUE(frames[0].transparent);
    EXPECT_EQ(frames[0].text, (Bytes{0x01, DLE, 0x37}));
    EXPECT_EQ(frames[0].end, protocol::TextEnd::Etx);
}

TEST_F(WireBridgeTest, FramesSplitOneByteAtATimeComeOutWhole) {
    // Three frames in eleven bytes: a text with a SYN inside that must vanish, a lone EOT, and a
    // block with a heading. Because fromWire gets one byte per call, the bridge has to keep its
    // place in a frame between calls.
    Bytes stream{STX, 0xC1, SYN, 0xC2, ETX, EOT, SOH, 0xC8, STX, 0xC3, ETB};
    std::vector<Bytes> bursts;
    for (uint8_t b : stream) {
        for (Bytes &burst : bridge.fromWire(Bytes{b})) {
            bursts.push_back(std::move(burst));
        }
    }
    std::vector<Frame> frames = onLine(bursts);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].text, (Bytes{0xC1, 0xC2}));
    EXPECT_EQ(frames[1].kind, FrameKind::Eot);
    EXPECT_EQ(frames[2].heading, (Bytes{0xC8}));
    EXPECT_EQ(frames[2].text, (Bytes{0xC3}));
    EXPECT_EQ(frames[2].end, protocol::TextEnd::Etb);
}

// The peer only ever sends DLE ACK0, while the card expects Ack0 and Ack1 in turn, so the bridge
// works out the number. Here the answers become Ack0 for the bid, Ack1 for the first block, Ack1
// again for the enquiry, and Ack0 for the second block. EOT ends the count, and the next bid
// starts over with Ack0.
TEST_F(WireBridgeTest, PeerAck0IsTheAcknowledgementTheCardWaitsFor) {
    // The card bids, sends two blocks, ends with EOT, and bids again.
    EXPECT_EQ(cardSends(FrameKind::Enq), (Bytes{SOH, ENQ}));
    EXPECT_EQ(onLine(bridge.fromWire(Bytes{DLE, ACK0}))[0].kind, FrameKind::Ack0);
    cardSendsText({0xC1}, false, protocol::TextEnd::Etb);
    EXPECT_EQ(onLine(bridge.fromWire(Bytes{DLE, ACK0}))[0].kind, FrameKind::Ack1);
    // A lost reply: the card asks with a plain ENQ, and the peer's answer stands for the
    // acknowledgement of the block it has.
    EXPECT_EQ(cardSends(FrameKind::Enq), (Bytes{ENQ}));
    EXPECT_EQ(onLine(bridge.fromWire(Bytes{DLE, ACK0}))[0].kind, FrameKind::Ack1);
    cardSendsText({0xC2}, false, protocol::TextEnd::Etx);
    EXPECT_EQ(onLine(bridge.fromWire(Bytes{DLE, ACK0}))[0].kind, FrameKind::Ack0);
    EXPECT_EQ(cardSends(FrameKind::Eot), (Bytes{EOT}));
    EXPECT_EQ(cardSends(FrameKind::Enq), (Bytes{SOH, ENQ}));
    EXPECT_EQ(onLine(bridge.fromWire(Bytes{DLE, ACK0}))[0].kind, FrameKind::Ack0);
    cardSendsText({0xC3}, false, protocol::TextEnd::Etx);
    EXPECT_EQ(onLine(bridge.fromWire(Bytes{DLE, ACK0}))[0].kind, FrameKind::Ack1);
}

// The reverse of the numbering above: whichever of the two acknowledgements the card sends, the
// stream carries the same pair.
TEST_F(WireBridgeTest, CardAck1GoesOutAsDleAck0) {
    bridge.fromWire(Bytes{SOH, ENQ});
    EXPECT_EQ(cardSends(FrameKind::Ack0), (Bytes{DLE, ACK0}));
    bridge.fromWire(Bytes{STX, 0xC1, ETX});
    EXPECT_EQ(cardSends(FrameKind::Ack1), (Bytes{DLE, ACK0}));
}

TEST_F(WireBridgeTest, ControlFramesBothWays) {
    struct Case {
        FrameKind kind;
        Bytes wire;
    };
    // One bridge serves all the cases, so each control frame is also tried in the state that the
    // earlier ones left behind.
    for (const Case &c : {Case{FrameKind::Nak, {NAK}}, Case{FrameKind::Eot, {EOT}},
                          Case{FrameKind::Ttd, {STX, ENQ}}, Case{FrameKind::Wack, {DLE, 0x6B}},
                          Case{FrameKind::Rvi, {DLE, 0x7C}}, Case{FrameKind::Disc, {DLE, EOT}}}) {
        SCOPED_TRACE(std::string(bsc::frameKindName(c.kind)));
        std::vector<Frame> frames = onLine(bridge.fromWire(c.wire));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].kind, c.kind);
        EXPECT_EQ(cardSends(c.kind), c.wire);
    }
}

// The first call returns nothing because ITB closes a block but not the transmission. The ETX then
// releases both blocks as one burst, and one decoder finds two frames in it, the first normal and
// the second transparent.
TEST_F(WireBridgeTest, ItbBlocksWaitForTheBlockThatEndsTheTransmission) {
    EXPECT_TRUE(bridge.fromWire(Bytes{STX, 0xC1, ITB}).empty());
    std::vector<Bytes> bursts = bridge.fromWire(Bytes{DLE, STX, 0xC2, DLE, ETX});
    ASSERT_EQ(bursts.size(), 1u);
    std::vector<Frame> frames = onLine(bursts);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].end, protocol::TextEnd::Itb);
    EXPECT_EQ(frames[0].text, (Bytes{0xC1}));
    EXPECT_TRUE(frames[1].transparent);
    EXPECT_TRUE(frames[1].good());
}

TEST_F(WireBridgeTest, GarbageAndBrokenFramesAreDroppedAndTheNextFrameStillComes) {
    struct Case {
        const char *what;
        Bytes garbage;
    };
    // Each garbage run is followed directly by a good block, which must be the only frame to come
    // out. The run of 40 needs parentheses, since braces would make a vector of the two bytes 40
    // and 0xC1. The last case puts 600 data bytes into a bridge made with a limit of 512.
    for (const Case &c : {
             Case{"bytes that start nothing", {0xFF, 0x55, 0x03, 0x26}},
             Case{"a long run without ENQ", Bytes(40, 0xC1)},
             Case{"DLE and a stranger", {DLE, 0xC1}},
             Case{"transparent DLE and a stranger", {DLE, STX, 0xC1, DLE, 0xC2}},
             Case{"a normal block given up", {STX, 0xC1, ENQ}},
             Case{"a block past the longest kept",
                  [] {
                      Bytes b{STX};
                      b.insert(b.end(), 600, 0xC1);
                      b.push_back(ETX);
                      return b;
                  }()},
         }) {
        SCOPED_TRACE(c.what);
        // A bridge of its own for each case, so that the dropped count below can't come from an
        // earlier case.
        WireBridge fresh(CodeSet::Ebcdic, 512);
        Bytes stream = c.garbage;
        stream.insert(stream.end(), {STX, 0xC4, ETX});
        std::vector<Frame> frames = onLine(fresh.fromWire(stream));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].text, (Bytes{0xC4}));
        EXPECT_GT(fresh.droppedWireBytes(), 0u);
    }
}

// Bytes ahead of an ENQ with no STX are kept as the frame's text, unlike the SOH of a bid, which
// leaves the text empty.
TEST_F(WireBridgeTest, AddressedEnqKeepsItsPrefix) {
    std::vector<Frame> frames = onLine(bridge.fromWire(Bytes{0x40, 0x40, 0x7F, 0x7F, ENQ}));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].kind, FrameKind::Enq);
    EXPECT_EQ(frames[0].text, (Bytes{0x40, 0x40, 0x7F, 0x7F}));
}

// The stream form has no block check, so the peer could not notice the damage. The bridge has to
// stop the burst itself, and one flipped bit is enough.
TEST_F(WireBridgeTest, ABurstDamagedOnTheLineIsNotPassedOn) {
    Bytes burst = *encoder.text(bsc::TextBlock{Bytes{0xC1, 0xC2}, false}, protocol::TextEnd::Etx);
    burst[burst.size() - 2] ^= 0x01;  // the block check
    EXPECT_TRUE(bridge.fromLine(burst).empty());
}

// The expected number must not move on with every block sent. If it did, the repeat would flip it
// back and the first answer would read Ack0 instead of Ack1.
TEST_F(WireBridgeTest, ABlockSentAgainWaitsForTheSameAcknowledgement) {
    cardSends(FrameKind::Enq);
    bridge.fromWire(Bytes{DLE, ACK0});
    cardSendsText({0xC1}, false, protocol::TextEnd::Etx);
    bridge.fromWire(Bytes{NAK});
    cardSendsText({0xC1}, false, protocol::TextEnd::Etx);  // the repeat
    EXPECT_EQ(onLine(bridge.fromWire(Bytes{DLE, ACK0}))[0].kind, FrameKind::Ack1);
    cardSendsText({0xC2}, false, protocol::TextEnd::Etx);
    EXPECT_EQ(onLine(bridge.fromWire(Bytes{DLE, ACK0}))[0].kind, FrameKind::Ack0);
}

// ENQ has two stream forms. It goes out as SOH ENQ until the peer has accepted the bid, through
// silence and NAK alike, and as a plain ENQ once a block is waiting for its answer.
TEST_F(WireBridgeTest, ABidThatGotNoAcceptanceIsABidAgain) {
    EXPECT_EQ(cardSends(FrameKind::Enq), (Bytes{SOH, ENQ}));
    EXPECT_EQ(cardSends(FrameKind::Enq), (Bytes{SOH, ENQ}));  // no answer came
    bridge.fromWire(Bytes{NAK});                              // refused
    EXPECT_EQ(cardSends(FrameKind::Enq), (Bytes{SOH, ENQ}));
    bridge.fromWire(Bytes{DLE, ACK0});
    cardSendsText({0xC1}, false, protocol::TextEnd::Etx);
    EXPECT_EQ(cardSends(FrameKind::Enq), (Bytes{ENQ}));  // asks for the lost answer
}

// The peer's text takes the place of the DLE ACK0 that the first block was waiting for. After the
// peer's EOT the card bids afresh, so the block C2 is again the first of its transmission and gets
// Ack1.
TEST_F(WireBridgeTest, PeerTextAnsweringTheCardsBlockCountsAsItsAcknowledgement) {
    cardSends(FrameKind::Enq);
    bridge.fromWire(Bytes{DLE, ACK0});
    cardSendsText({0xC1}, false, protocol::TextEnd::Etx);
    bridge.fromWire(Bytes{STX, 0xC9, ETX});  // conversational reply
    cardSends(FrameKind::Ack1);
    bridge.fromWire(Bytes{EOT});
    cardSends(FrameKind::Enq);
    bridge.fromWire(Bytes{DLE, ACK0});
    cardSendsText({0xC2}, false, protocol::TextEnd::Etx);
    EXPECT_EQ(onLine(bridge.fromWire(Bytes{DLE, ACK0}))[0].kind, FrameKind::Ack1);
}

// The fixture is fixed to EBCDIC, so this test makes its own bridge, encoder and decoder, all
// three in ASCII.
TEST(WireBridgeAscii, TheStreamUsesTheControlCharactersOfAscii) {
    WireBridge bridge(CodeSet::Ascii, 512);
    bsc::FrameEncoder encoder(CodeSet::Ascii, bsc::FrameOptions{1, 0, 1});
    std::vector<Bytes> bursts = bridge.fromWire(Bytes{0x16, 0x01, 0x05});  // SYN SOH ENQ
    ASSERT_EQ(bursts.size(), 1u);
    bsc::FrameDecoder decoder(CodeSet::Ascii);
    std::vector<Frame> frames = decoder.push(bursts[0]);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].kind, FrameKind::Enq);
    EXPECT_EQ(bridge.fromLine(encoder.control(FrameKind::Ack0)), (Bytes{0x10, 0x30}));
    Bytes text{'A', 0x10, 'B'};
    // The doubling of DLE is the same as in EBCDIC, but the closing ETB is 0x17 instead of 0x26.
    EXPECT_EQ(bridge.fromLine(*encoder.text(bsc::TextBlock{text, true}, protocol::TextEnd::Etb)),
              (Bytes{0x10, 0x02, 'A', 0x10, 0x10, 'B', 0x10, 0x17}));
}

}  // namespace
}  // namespace kova::sim::tcp
