/*
 * Feeds cutFrames transmissions built by the frame encoder: whole, joined, chained by ITB and cut
 * short. The checks look at how many pieces come out, which of them hold a frame and which code
 * was found. Where there can be more than one piece, expectCovers also makes sure that no byte is
 * lost or counted twice.
 */
#include <gtest/gtest.h>

#include "sim/bsc/FrameEncoder.h"
#include "sim/capture/FrameCutter.h"

namespace kova::sim::capture {
namespace {

using bsc::CodeSet;
using bsc::FrameKind;
using Bytes = std::vector<uint8_t>;

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Every byte belongs to exactly one piece, in order.
void expectCovers(const CutTransmission &cut, std::size_t size) {
    std::size_t next = 0;
    for (const FramePiece &piece : cut.pieces) {
        EXPECT_EQ(piece.offset, next);
        // The offset check alone would let an empty piece through, since next would not move.
        EXPECT_GT(piece.length, 0u);
        next = piece.offset + piece.length;
    }
    // Catches bytes left over behind the last piece, which the loop cannot see.
    EXPECT_EQ(next, size);
}

TEST(FrameCutter, FindsTheCodeAndCutsEachFrameWithItsFill) {
    for (CodeSet code : {CodeSet::Ebcdic, CodeSet::Ascii}) {
        SCOPED_TRACE(std::string(bsc::codeSetName(code)));
        // The 3 trailing PADs leave bytes behind the last frame, so cutFrames has a tail to join
        // to its piece.
        bsc::FrameEncoder encoder(code, {.leadingPads = 2, .additionalSyns = 1, .trailingPads = 3});
        const Bytes enq = encoder.control(FrameKind::Enq);
        const Bytes ack0 = encoder.control(FrameKind::Ack0);
        const Bytes text = {'H', 'I'};
        const Bytes block = *encoder.text(bsc::TextBlock{text, true}, bsc::TextEnd::Etx);
        for (const Bytes &one : {enq, ack0, block}) {
            CutTransmission cut = cutFrames(one);
            // An empty code is unequal to any value, so this also checks that one was found.
            ASSERT_EQ(cut.code, code);
            ASSERT_EQ(cut.pieces.size(), 1u);
            EXPECT_EQ(cut.pieces[0].offset, 0u);
            EXPECT_EQ(cut.pieces[0].length, one.size());  // trailing PADs included
            ASSERT_TRUE(cut.pieces[0].frame);
            EXPECT_TRUE(cut.pieces[0].frame->good());
        }
        // Two transmissions back to back: the second starts where the first frame ended.
        const Bytes both = concat({enq, block});
        CutTransmission cut = cutFrames(both);
        ASSERT_EQ(cut.pieces.size(), 2u);
        expectCovers(cut, both.size());
        EXPECT_EQ(cut.pieces[0].frame->kind, FrameKind::Enq);
        EXPECT_EQ(cut.pieces[1].frame->kind, FrameKind::Text);
        EXPECT_EQ(cut.pieces[1].frame->text, text);
        // The first piece ends at the ENQ: its trailing PADs are the second piece's lead.
        EXPECT_EQ(both[cut.pieces[0].length - 1], bsc::controlCharacters(code).enq);
    }
}

TEST(FrameCutter, BlocksAfterItbAreFramesOfTheirOwn) {
    bsc::FrameEncoder encoder(CodeSet::Ebcdic);
    const Bytes one = {0xC1, 0xC2}, two = {0xC3};
    const bsc::TextBlock blocks[] = {{one}, {two}};
    // Only the end of the last block is given here. The first one ends in ITB because another
    // block follows it.
    const Bytes sent = *encoder.text(blocks, bsc::TextEnd::Etb);
    CutTransmission cut = cutFrames(sent);
    ASSERT_EQ(cut.pieces.size(), 2u);
    expectCovers(cut, sent.size());
    EXPECT_EQ(cut.pieces[0].frame->end, bsc::TextEnd::Itb);
    EXPECT_EQ(cut.pieces[1].frame->text, two);
    EXPECT_TRUE(cut.pieces[1].frame->afterItb);
}

TEST(FrameCutter, BytesWithoutAWholeFrameStandAlone) {
    bsc::FrameEncoder encoder(CodeSet::Ascii);
    const Bytes enq = encoder.control(FrameKind::Enq);
    const Bytes block = *encoder.text(bsc::TextBlock{Bytes{'A', 'B', 'C'}}, bsc::TextEnd::Etx);
    struct Case {
        const char *what;
        Bytes bytes;
        std::size_t pieces;
        std::size_t framed;
    };
    // The first 6 bytes of the block are PAD SYN SYN STX A B. The C, the ETX and the block check
    // are still to come, so a frame begins but none ends.
    const Case cases[] = {
        {"noise without sync", {0x55, 0x12, 0x34, 0xFF}, 1, 0},
        {"a block cut short", Bytes(block.begin(), block.begin() + 6), 1, 0},
        {"a whole ENQ, then a block cut short",
         concat({enq, Bytes(block.begin(), block.begin() + 6)}), 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CutTransmission cut = cutFrames(c.bytes);
        ASSERT_EQ(cut.pieces.size(), c.pieces);
        expectCovers(cut, c.bytes.size());
        // A code is reported only together with a frame: the block cut short leaves it empty
        // although its SYNs were there.
        EXPECT_EQ(cut.code.has_value(), c.framed != 0);
        std::size_t framed = 0;
        for (const FramePiece &piece : cut.pieces) {
            framed += piece.frame ? 1 : 0;
        }
        EXPECT_EQ(framed, c.framed);
        // In the third case the started block must not be added to the ENQ's piece, as trailing
        // PADs would be.
        EXPECT_FALSE(cut.pieces.back().frame);
    }
    // No bytes give no piece at all, rather than one of length 0.
    EXPECT_TRUE(cutFrames(Bytes{}).pieces.empty());
}

}  // namespace
}  // namespace kova::sim::capture
