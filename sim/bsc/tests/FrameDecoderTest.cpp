/*
 * Checks the decoder mostly against lines made by FrameEncoder, so the two sides must agree on
 * framing, DLE doubling and block checks. Lines the encoder does not produce, such as SYN fill,
 * aborted blocks and blocks with a heading alone, are written out by hand, mostly with EBCDIC
 * values. Further tests damage, cut or surround good frames with noise and check that no wrong
 * text passes and that the decoder finds the next frame. Where a test feeds several frames to one
 * decoder, it also checks that nothing of one frame leaks into the next.
 */
#include "sim/bsc/FrameDecoder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/bsc/BlockCheck.h"
#include "sim/bsc/FrameEncoder.h"

namespace kova::bsc {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr CodeSet kCodes[] = {CodeSet::Ebcdic, CodeSet::Ascii};
constexpr TextEnd kEnds[] = {TextEnd::Etx, TextEnd::Etb, TextEnd::Itb};

// Joins transmissions in order with nothing between them, so PADs appear only where the encoder
// wrote them.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Every byte value that normal text of the code may carry.
Bytes allNormalBytes(CodeSet code) {
    Bytes out;
    // The counter is wider than a byte on purpose: a uint8_t would wrap from 255 to 0 and the loop
    // would not end.
    for (unsigned b = 0; b < 256; ++b) {
        // Braces make a vector holding the one value b; parentheses would make b zero bytes.
        const Bytes one{static_cast<uint8_t>(b)};
        if (canSendAsNormalText(code, one)) {
            out.push_back(static_cast<uint8_t>(b));
        }
    }
    return out;
}

Bytes allBytes() {
    Bytes out;
    for (unsigned b = 0; b < 256; ++b) {
        out.push_back(static_cast<uint8_t>(b));
    }
    return out;
}

// Adds the decoded kind, status and length to failure messages, so that a wrong frame can be told
// from a missing one.
std::string describe(const Frame &f) {
    return std::string(frameKindName(f.kind)) + "/" + std::string(frameStatusName(f.status)) + " " +
           std::to_string(f.text.size()) + " bytes";
}

struct TextCase {
    std::string name;
    Bytes text;
    bool transparent;
};

// The DLE is taken from the code under test. The case of DLEs before endings puts ending
// characters straight after a DLE: 10 03 is sent as 10 10 03, and the decoder must read the pair
// as one DLE and the 03 as text. In the long case 4000 DLEs become 8000 bytes on the line, and the
// default maxTextLength must still accept them.
std::vector<TextCase> textCases(CodeSet code) {
    const uint8_t dle = controlCharacters(code).dle;
    return {
        {"empty normal", {}, false},
        {"empty transparent", {}, true},
        {"one byte normal", {0xC1}, false},
        {"every normal byte", allNormalBytes(code), false},
        {"every byte transparent", allBytes(), true},
        {"DLE runs transparent", {dle, dle, 0x41, dle, dle, dle}, true},
        {"DLE then endings transparent", {dle, 0x03, dle, 0x26, dle, 0x17, dle, 0x1F}, true},
        {"DLE in normal text", {0x41, dle, 0x42}, false},
        {"long transparent", Bytes(4000, dle), true},
    };
}

// Runs 2 codes, 9 texts and 3 endings, 54 transmissions in total. Each gets a fresh decoder, so
// the sync count of 1 and the state at the end belong to that transmission alone.
TEST(FrameDecoderTest, TextRoundTripsInBothCodes) {
    for (CodeSet code : kCodes) {
        for (const auto &c : textCases(code)) {
            for (TextEnd end : kEnds) {
                SCOPED_TRACE(testing::Message() << codeSetName(code) << " " << c.name << " "
                                                << protocol::textEndName(end));
                const auto bytes = FrameEncoder(code).text({c.text, c.transparent}, end);
                ASSERT_TRUE(bytes);
                FrameDecoder decoder(code);
                const auto frames = decoder.push(*bytes);
                // Exactly one frame also for ITB: the trailing PAD that follows the check ends the
                // transmission without becoming an Unknown frame.
                ASSERT_EQ(frames.size(), 1u);
                const Frame &f = frames[0];
                EXPECT_EQ(f.kind, FrameKind::Text);
                EXPECT_EQ(f.status, FrameStatus::Good);
                EXPECT_EQ(f.text, c.text);
                EXPECT_EQ(f.end, end);
                EXPECT_EQ(f.transparent, c.transparent);
                EXPECT_FALSE(f.hasHeading);
                EXPECT_FALSE(f.afterItb);
                EXPECT_EQ(decoder.syncsParsed(), 1u);
                // A block ending with ITB leaves the transmission open until the line fill.
                EXPECT_FALSE(decoder.inFrame());
            }
        }
    }
}

// The nine frames go through one decoder as a single stream. Between two of them lie three
// trailing PADs, one leading PAD and four SYNs, so the test also covers the return to the hunt
// after each kind of control frame.
TEST(FrameDecoderTest, EveryControlFrameInBothCodes) {
    const FrameKind kinds[] = {FrameKind::Enq,  FrameKind::Eot,  FrameKind::Nak,
                               FrameKind::Ack0, FrameKind::Ack1, FrameKind::Wack,
                               FrameKind::Rvi,  FrameKind::Ttd,  FrameKind::Disc};
    for (CodeSet code : kCodes) {
        FrameEncoder encoder(code, {.leadingPads = 1, .additionalSyns = 2, .trailingPads = 3});
        FrameDecoder decoder(code);
        Bytes line;
        for (FrameKind kind : kinds) {
            const auto bytes = encoder.control(kind);
            line.insert(line.end(), bytes.begin(), bytes.end());
        }
        const auto frames = decoder.push(line);
        // Must hold before the loop, which uses the frame index to read kinds.
        ASSERT_EQ(frames.size(), std::size(kinds)) << codeSetName(code);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].kind, kinds[i]) << codeSetName(code) << " " << describe(frames[i]);
            EXPECT_TRUE(frames[i].good());
            EXPECT_TRUE(frames[i].text.empty());
        }
        // One sync per frame, however many SYNs lead it.
        EXPECT_EQ(decoder.syncsParsed(), std::size(kinds));
    }
}

TEST(FrameDecoderTest, ItbBlocksArriveOneByOneWithTheirEndings) {
    for (CodeSet code : kCodes) {
        // b holds a DLE, which is doubled on the line, and 0xFF, the trailing PAD value, which
        // must count as text here and not as the end of the transmission.
        const Bytes a{0x41, 0x42}, b{0x10, 0x00, 0xFF}, c{};
        const Bytes heading{0x61};
        // Normal and transparent blocks alternate, so in ASCII the checks are LRC, CRC, LRC, CRC,
        // of 1, 2, 1 and 2 bytes. A decoder that kept the previous block's kind of check would
        // lose its place in the line.
        const TextBlock blocks[] = {{a}, {b, true}, {a, false, heading}, {c, true}};
        const auto bytes = FrameEncoder(code).text(blocks, TextEnd::Etb);
        ASSERT_TRUE(bytes);
        FrameDecoder decoder(code);
        const auto frames = decoder.push(*bytes);
        ASSERT_EQ(frames.size(), 4u) << codeSetName(code);
        const TextEnd ends[] = {TextEnd::Itb, TextEnd::Itb, TextEnd::Itb, TextEnd::Etb};
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << codeSetName(code) << " block " << i);
            EXPECT_EQ(frames[i].status, FrameStatus::Good);
            // Copied into Bytes because the block's text is compared with the frame's own vector.
            EXPECT_EQ(frames[i].text, Bytes(blocks[i].text.begin(), blocks[i].text.end()));
            EXPECT_EQ(frames[i].transparent, blocks[i].transparent);
            EXPECT_EQ(frames[i].end, ends[i]);
            EXPECT_EQ(frames[i].afterItb, i > 0);
        }
        EXPECT_TRUE(frames[2].hasHeading);
        EXPECT_EQ(frames[2].heading, heading);
        // One sync for four blocks, since the blocks after an ITB come without SYNs.
        EXPECT_EQ(decoder.syncsParsed(), 1u);
    }
}

// After the ITB block the decoder waits for another block. The text's trailing PAD ends that wait,
// and the EOT's own SYNs (32 32 37) must then be found by the hunt. An error here would show as a
// lost EOT or an additional Unknown frame.
TEST(FrameDecoderTest, TransmissionEndingInItbIsFollowedByTheNextFrame) {
    FrameEncoder encoder(CodeSet::Ebcdic);
    const auto text = encoder.text({Bytes{0xC1}}, TextEnd::Itb);
    const auto eot = encoder.control(FrameKind::Eot);
    FrameDecoder decoder(CodeSet::Ebcdic);
    const auto frames = decoder.push(concat({*text, eot}));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].end, TextEnd::Itb);
    EXPECT_EQ(frames[1].kind, FrameKind::Eot);
}

TEST(FrameDecoderTest, HeadingWithNormalAndTransparentText) {
    for (CodeSet code : kCodes) {
        for (bool transparent : {false, true}) {
            // The text ends with a DLE on purpose. Sent as transparent text with ETX, it becomes
            // 41 10 10 10 03: the first two DLEs are one text byte, and the third belongs to the
            // ending. Paired wrongly, the block would not end where it should.
            const Bytes heading{0x61, 0x62}, text{0x41, 0x10};
            const auto bytes =
                FrameEncoder(code).text(TextBlock{text, transparent, heading}, TextEnd::Etx);
            ASSERT_TRUE(bytes);
            const auto frames = FrameDecoder(code).push(*bytes);
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_TRUE(frames[0].good()) << codeSetName(code) << " " << describe(frames[0]);
            EXPECT_TRUE(frames[0].hasHeading);
            EXPECT_EQ(frames[0].heading, heading);
            EXPECT_EQ(frames[0].text, text);
            EXPECT_EQ(frames[0].transparent, transparent);
        }
    }
}

// Written by hand because appendBlock writes an STX even when the text is empty. The check covers
// 61 26, without the SOH that opens the transmission, and no PAD follows, so the frame must come
// out on the last check byte itself.
TEST(FrameDecoderTest, HeadingOnlyBlock) {
    // SOH heading ETB: a block without text.
    const Bytes checked{0x61, 0x26};
    const uint16_t crc = crc16(checked);
    const Bytes line{0x32, 0x32, 0x01, 0x61, 0x26, uint8_t(crc & 0xFF), uint8_t(crc >> 8)};
    const auto frames = FrameDecoder(CodeSet::Ebcdic).push(line);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].good());
    EXPECT_EQ(frames[0].heading, Bytes{0x61});
    EXPECT_TRUE(frames[0].text.empty());
    EXPECT_EQ(frames[0].end, TextEnd::Etb);
}

// One CRC serves both lines. The opening STX, the SYNs and the control DLEs are left out of the
// check, so in each line it covers just C1 C2 03.
TEST(FrameDecoderTest, SynFillIsDroppedAndNotChecked) {
    // Normal text: SYN between characters; transparent text: DLE SYN.
    const uint16_t crc = crc16(Bytes{0xC1, 0xC2, 0x03});
    const uint8_t lo = crc & 0xFF, hi = crc >> 8;
    const Bytes normal{0x32, 0x32, 0x02, 0xC1, 0x32, 0x32, 0xC2, 0x03, lo, hi};
    const Bytes transparent{0x32, 0x32, 0x10, 0x02, 0xC1, 0x10, 0x32, 0xC2, 0x10, 0x03, lo, hi};
    for (const Bytes &line : {normal, transparent}) {
        FrameDecoder decoder(CodeSet::Ebcdic);
        const auto frames = decoder.push(line);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_TRUE(frames[0].good()) << describe(frames[0]);
        EXPECT_EQ(frames[0].text, (Bytes{0xC1, 0xC2}));
        EXPECT_EQ(decoder.syncsParsed(), 1u);  // fill inside a frame is no new sync
    }
}

TEST(FrameDecoderTest, BadBlockCheckIsReportedAndTheNextFrameStillDecodes) {
    for (CodeSet code : kCodes) {
        for (bool transparent : {false, true}) {
            // Exactly one trailing PAD, because the index of the damaged byte below counts back
            // from the end of the line.
            FrameEncoder encoder(code, {.leadingPads = 0, .additionalSyns = 0, .trailingPads = 1});
            auto text = *encoder.text({Bytes{0x41, 0x42}, transparent}, TextEnd::Etx);
            text[text.size() - 2] ^= 0x01;  // the last check byte (before the trailing PAD)
            const auto ack = encoder.control(FrameKind::Ack1);
            FrameDecoder decoder(code);
            const auto frames = decoder.push(concat({text, ack}));
            // The bad block is still given out, and the ACK1 behind it shows that the decoder
            // consumed the right number of check bytes and went back to the hunt.
            ASSERT_EQ(frames.size(), 2u);
            EXPECT_EQ(frames[0].kind, FrameKind::Text);
            EXPECT_EQ(frames[0].status, FrameStatus::BadBlockCheck);
            EXPECT_EQ(frames[1].kind, FrameKind::Ack1);
        }
    }
}

// Flips every bit of every byte of a text frame from its first character after the SYNs to its
// last check byte, one at a time. No flip may yield a good text frame.
TEST(FrameDecoderTest, NoSingleBitErrorPassesAsGoodText) {
    for (CodeSet code : kCodes) {
        for (bool transparent : {false, true}) {
            // Without PADs the line starts with its two SYNs and ends with its check, and the
            // index arithmetic below depends on both.
            const FrameOptions bare{.leadingPads = 0, .additionalSyns = 0, .trailingPads = 0};
            const Bytes text{0x41, 0x10, 0x42, 0x43, 0xC1, 0x7F};
            const auto clean = *FrameEncoder(code, bare).text({text, transparent}, TextEnd::Etx);
            const std::size_t checkSize =
                blockCheckKindFor(code, transparent) == BlockCheckKind::Crc16 ? 2 : 1;
            // Starts at 2 to pass over the SYNs. The transparent line has 15 bytes (2 SYNs, DLE
            // STX, 7 for the text with its doubled DLE, DLE ETX, 2 check bytes), which gives 13 *
            // 8 = 104 flips.
            for (std::size_t i = 2; i < clean.size(); ++i) {
                for (int bit = 0; bit < 8; ++bit) {
                    SCOPED_TRACE(testing::Message()
                                 << codeSetName(code) << " transparent " << transparent << " byte "
                                 << i << " bit " << bit);
                    auto line = clean;
                    line[i] ^= static_cast<uint8_t>(1u << bit);
                    const auto frames = FrameDecoder(code).push(line);
                    // The number of frames is left open here: a flip in a framing character may
                    // give no frame, an aborted block or another kind of frame. A good text frame
                    // is the one result ruled out.
                    for (const Frame &f : frames) {
                        EXPECT_FALSE(f.kind == FrameKind::Text && f.good()) << describe(f);
                    }
                    // A damaged check byte leaves the framing whole: the block is read and
                    // its check fails.
                    if (i >= clean.size() - checkSize) {
                        ASSERT_EQ(frames.size(), 1u);
                        EXPECT_EQ(frames[0].status, FrameStatus::BadBlockCheck);
                    }
                }
            }
        }
    }
}

// The limit is inclusive: with 10 allowed, 11 bytes are too long and 10 fit. The long block comes
// first so that a length or overflow mark left over from it would spoil the second.
TEST(FrameDecoderTest, TooLongBlockIsReadToItsEndWithoutItsText) {
    DecoderOptions options;
    options.maxTextLength = 10;
    FrameEncoder encoder(CodeSet::Ebcdic);
    // Parentheses give 10 and 11 copies of C1; braces would give two-byte vectors.
    const Bytes fits(10, 0xC1), tooLong(11, 0xC1);
    FrameDecoder decoder(CodeSet::Ebcdic, options);
    const auto frames = decoder.push(concat(
        {*encoder.text({tooLong, true}, TextEnd::Etx), *encoder.text({fits, true}, TextEnd::Etx)}));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].status, FrameStatus::TooLong);
    EXPECT_TRUE(frames[0].text.empty());
    EXPECT_EQ(frames[1].status, FrameStatus::Good);
    EXPECT_EQ(frames[1].text, fits);
}

TEST(FrameDecoderTest, AbortedAndMalformedText) {
    struct Case {
        const char *name;
        Bytes line;
        FrameKind kind;
        FrameStatus status;
    };
    // Each line stops at the byte that should complete the frame. The frame must therefore come at
    // once, without waiting for check bytes, and inFrame() must be false straight afterwards.
    const Case cases[] = {
        {"normal text ended by ENQ",
         {0x32, 0x32, 0x02, 0xC1, 0x2D},
         FrameKind::Text,
         FrameStatus::Aborted},
        {"transparent text ended by DLE ENQ",
         {0x32, 0x32, 0x10, 0x02, 0xC1, 0x10, 0x2D},
         FrameKind::Text,
         FrameStatus::Aborted},
        {"transparent DLE before a plain character",
         {0x32, 0x32, 0x10, 0x02, 0xC1, 0x10, 0xC1},
         FrameKind::Text,
         FrameStatus::BadFormat},
        {"heading DLE without STX",
         {0x32, 0x32, 0x01, 0x61, 0x10, 0xC1},
         FrameKind::Text,
         FrameStatus::BadFormat},
        {"DLE before an unknown character",
         {0x32, 0x32, 0x10, 0xC1},
         FrameKind::Unknown,
         FrameStatus::BadFormat},
        {"ETX as first character", {0x32, 0x32, 0x03}, FrameKind::Unknown, FrameStatus::BadFormat},
        {"prefix without ENQ",
         {0x32, 0x32, 0xC1, 0xC2, 0x37},
         FrameKind::Unknown,
         FrameStatus::BadFormat},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FrameDecoder decoder(CodeSet::Ebcdic);
        const auto frames = decoder.push(c.line);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].kind, c.kind);
        EXPECT_EQ(frames[0].status, c.status);
        EXPECT_FALSE(decoder.inFrame());
    }
}

// The characters before the ENQ are handed over in the frame's text field.
TEST(FrameDecoderTest, EnqPrefixIsKeptAndBoundedInLength) {
    FrameEncoder encoder(CodeSet::Ebcdic);
    const Bytes prefix{0xC1, 0xC1, 0x7F, 0x7F};
    auto frames = FrameDecoder(CodeSet::Ebcdic).push(*encoder.enq(prefix));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].kind, FrameKind::Enq);
    EXPECT_EQ(frames[0].text, prefix);

    DecoderOptions options;
    // The same four characters now exceed a limit of three. One Unknown frame is expected, and the
    // ENQ at the end must not add a second frame.
    options.maxEnqPrefix = 3;
    frames = FrameDecoder(CodeSet::Ebcdic, options).push(*encoder.enq(prefix));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].kind, FrameKind::Unknown);
}

TEST(FrameDecoderTest, GarbledStartResynchronisesOnTheNextSyns) {
    // Characters that are no frame, broken off by the SYNs of a real frame.
    const Bytes line{0x32, 0x32, 0xC1, 0xC2, 0x32, 0x32, 0x37};
    FrameDecoder decoder(CodeSet::Ebcdic);
    const auto frames = decoder.push(line);
    // The line has just two SYNs after C1 C2, so the SYN that breaks off the prefix must also
    // count as the first of the new pair. If it were used up, the EOT would be missed.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].kind, FrameKind::Unknown);
    EXPECT_EQ(frames[1].kind, FrameKind::Eot);
    EXPECT_EQ(decoder.syncsParsed(), 2u);
}

TEST(FrameDecoderTest, HuntSkipsNoiseAndNeedsTwoSyns) {
    FrameEncoder encoder(CodeSet::Ascii,
                         {.leadingPads = 0, .additionalSyns = 0, .trailingPads = 0});
    // Each 16 here stands alone, so the 05, 04 and 10 30 after it, which would be ASCII ENQ, EOT
    // and DLE ACK0 after a full sync, must be ignored. The last byte is not a SYN, so the noise
    // cannot pair up with the SYNs of the frame that follows.
    const Bytes noise{0xFF, 0x00, 0x16, 0x41, 0x05, 0x04, 0x16, 0x10, 0x30, 0x55};
    const auto line = concat({noise, encoder.control(FrameKind::Nak), noise,
                              *encoder.text({Bytes{'H', 'I'}}, TextEnd::Etx), noise});
    FrameDecoder decoder(CodeSet::Ascii);
    const auto frames = decoder.push(line);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].kind, FrameKind::Nak);
    EXPECT_EQ(frames[1].text, (Bytes{'H', 'I'}));
    // One sync for each real frame and none for the lone SYNs in the three stretches of noise.
    EXPECT_EQ(decoder.syncsParsed(), 2u);
}

TEST(FrameDecoderTest, ByteAtATimeEqualsAllAtOnceAndResetDropsAPartialFrame) {
    FrameEncoder encoder(CodeSet::Ebcdic);
    const auto text = *encoder.text({Bytes{0xC1, 0x10, 0xC2}, true}, TextEnd::Etb);
    FrameDecoder single(CodeSet::Ebcdic);
    std::vector<Frame> frames;
    for (uint8_t b : text) {
        if (auto f = single.push(b)) {
            frames.push_back(*f);
        }
    }
    // Compares whole frames, so each field that takes part in Frame's equality must agree between
    // the two ways of feeding.
    EXPECT_EQ(frames, FrameDecoder(CodeSet::Ebcdic).push(text));

    FrameDecoder decoder(CodeSet::Ebcdic);
    // Six bytes are the PAD, two SYNs, DLE STX and the first text byte C1, so the cut falls in the
    // middle of transparent text.
    EXPECT_TRUE(decoder.push(std::span(text).first(6)).empty());
    EXPECT_TRUE(decoder.inFrame());
    decoder.reset();
    EXPECT_FALSE(decoder.inFrame());
    // The rest of the cut frame is skipped; the next whole frame decodes.
    auto rest = decoder.push(std::span(text).subspan(6));
    EXPECT_TRUE(rest.empty());
    rest = decoder.push(encoder.control(FrameKind::Eot));
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].kind, FrameKind::Eot);
    // One sync from the frame that was cut and one from the EOT: reset() drops the frame but not
    // the count.
    EXPECT_EQ(decoder.syncsParsed(), 2u);
    decoder.clearSyncCount();
    EXPECT_EQ(decoder.syncsParsed(), 0u);
}

// The two codes have different SYN values, so the hunt finds no sync in the other code's line and
// gives nothing, not even an Unknown frame.
TEST(FrameDecoderTest, CodesAreNotMixedUp) {
    // An EBCDIC EOT is no frame to an ASCII receiver, and the other way round.
    const auto ebcdicEot = FrameEncoder(CodeSet::Ebcdic).control(FrameKind::Eot);
    EXPECT_TRUE(FrameDecoder(CodeSet::Ascii).push(ebcdicEot).empty());
    const auto asciiEot = FrameEncoder(CodeSet::Ascii).control(FrameKind::Eot);
    EXPECT_TRUE(FrameDecoder(CodeSet::Ebcdic).push(asciiEot).empty());
}

}  // namespace
}  // namespace kova::bsc
