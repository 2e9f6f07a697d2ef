// Identifications before ENQ, NAK and DLE ACK0, as a switched line's exchange sends them.
#include <gtest/gtest.h>

#include <vector>

#include "sim/bsc/FrameDecoder.h"
#include "sim/bsc/FrameEncoder.h"

namespace kova::bsc {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(BscIdentification, PrefixedFramesRoundTripInBothCodes) {
    // The identification is raw bytes, not translated per code, so the same four must come back
    // unchanged in both.
    const Bytes id = {0x4B, 0x4F, 0x56, 0x41};
    for (CodeSet code : {CodeSet::Ebcdic, CodeSet::Ascii}) {
        FrameEncoder encoder(code, FrameOptions{1, 2, 3});
        for (FrameKind kind : {FrameKind::Enq, FrameKind::Nak, FrameKind::Ack0}) {
            std::optional<Bytes> sent = encoder.withPrefix(kind, id);
            ASSERT_TRUE(sent.has_value());
            // A fresh decoder for each kind keeps one frame's state from hiding a fault in the
            // next.
            FrameDecoder decoder(code);
            std::vector<Frame> frames = decoder.push(*sent);
            ASSERT_EQ(frames.size(), 1u) << frameKindName(kind);
            EXPECT_EQ(frames[0].kind, kind);
            EXPECT_TRUE(frames[0].good());
            EXPECT_EQ(frames[0].text, id) << frameKindName(kind);
            // The three trailing PADs have been pushed by now and must not have opened another
            // frame.
            EXPECT_FALSE(decoder.inFrame());
        }
    }
}

TEST(BscIdentification, PlainFramesStillCarryNoPrefix) {
    FrameEncoder encoder(CodeSet::Ebcdic);
    for (FrameKind kind : {FrameKind::Enq, FrameKind::Nak, FrameKind::Ack0, FrameKind::Disc}) {
        // An empty prefix must give the very bytes of control, for DISC as well, so callers need
        // no special case for a missing identification.
        EXPECT_EQ(encoder.withPrefix(kind, {}), encoder.control(kind));
        FrameDecoder decoder(CodeSet::Ebcdic);
        std::vector<Frame> frames = decoder.push(encoder.control(kind));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].kind, kind);
        EXPECT_TRUE(frames[0].text.empty());
    }
}

TEST(BscIdentification, PrefixThatCannotBeSentOrEndsBadlyIsRefused) {
    const ControlCharacters cc = controlCharacters(CodeSet::Ebcdic);
    FrameEncoder encoder(CodeSet::Ebcdic);
    // A control character inside the identification would end it early.
    EXPECT_FALSE(encoder.withPrefix(FrameKind::Ack0, Bytes{0x4B, cc.stx}).has_value());

    // An identification followed by DLE and anything but ACK0 is no frame at all.
    FrameDecoder decoder(CodeSet::Ebcdic);
    Bytes line = {cc.syn, cc.syn, 0x4B, 0x4F, cc.dle, cc.ack1};
    std::vector<Frame> frames = decoder.push(line);
    // The bad ending is still reported, as one Unknown frame, and the decoder leaves the frame
    // instead of waiting for more bytes.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].kind, FrameKind::Unknown);
    EXPECT_FALSE(decoder.inFrame());
}

// Feeds a block byte by byte and looks at partialText after each push. Until the frame is done it
// must be a growing prefix of the text; from the push that returns the frame onwards it must be
// empty.
TEST(BscIdentification, PartialTextGrowsWithTheBlockAndClearsAtItsEnd) {
    FrameEncoder encoder(CodeSet::Ebcdic, FrameOptions{1, 0, 1});
    const Bytes text = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5};
    Bytes sent = *encoder.text(TextBlock{text, false}, TextEnd::Etx);
    FrameDecoder decoder(CodeSet::Ebcdic);
    size_t longest = 0;
    std::optional<Frame> done;
    for (uint8_t b : sent) {
        if (auto frame = decoder.push(b)) {
            done = frame;
            EXPECT_TRUE(decoder.partialText().empty());
            continue;
        }
        std::span<const uint8_t> partial = decoder.partialText();
        if (done) {
            EXPECT_TRUE(partial.empty());  // the trailing PADs start nothing new
            continue;
        }
        // This has to stop the test on failure: std::equal below reads as many bytes from text as
        // partial holds, and a longer partial would run past its end.
        ASSERT_LE(partial.size(), text.size());
        EXPECT_TRUE(std::equal(partial.begin(), partial.end(), text.begin()));
        EXPECT_GE(partial.size(), longest);  // it never shrinks inside the block
        longest = std::max(longest, partial.size());
    }
    // Without this, a partialText that stayed empty throughout would satisfy every check in the
    // loop.
    EXPECT_EQ(longest, text.size());
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->text, text);
}

}  // namespace
}  // namespace kova::bsc
