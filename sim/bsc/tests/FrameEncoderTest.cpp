/*
 * Checks FrameEncoder byte by byte: each test builds a frame and compares it with the full
 * expected sequence, or expects a refusal. Control frames come first, then the PAD and SYN
 * options, then text in its normal, transparent, ITB and heading forms, and last the refused input
 * and the ENQ prefix. Expected frames are joined with concat, and crcBytes is given just the bytes
 * the check should cover, so a mismatch points at the framing or at the range of the check.
 */
#include "sim/bsc/FrameEncoder.h"

#include <vector>

#include <gtest/gtest.h>

#include "sim/bsc/BlockCheck.h"

namespace kova::bsc {
namespace {

using Bytes = std::vector<uint8_t>;

// With every option at zero a frame still begins with two SYNs, so the expected bytes below start
// with that pair and end at the last frame byte.
constexpr FrameOptions kBare{.leadingPads = 0, .additionalSyns = 0, .trailingPads = 0};

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// The check goes out low byte first: a CRC of 0x1234 is sent as 0x34 0x12. The value comes from
// crc16 itself, so these tests fix which bytes are covered and their order, not the CRC
// arithmetic.
Bytes crcBytes(const Bytes &checked) {
    const uint16_t crc = crc16(checked);
    return {static_cast<uint8_t>(crc & 0xFF), static_cast<uint8_t>(crc >> 8)};
}

// The body leaves out the SYNs; the loop puts the code's own SYN pair in front.
struct ControlCase {
    CodeSet code;
    FrameKind kind;
    Bytes body;
};

TEST(FrameEncoderTest, ControlFramesInBothCodes) {
    const ControlCase cases[] = {
        {CodeSet::Ebcdic, FrameKind::Enq, {0x2D}},
        {CodeSet::Ebcdic, FrameKind::Eot, {0x37}},
        {CodeSet::Ebcdic, FrameKind::Nak, {0x3D}},
        {CodeSet::Ebcdic, FrameKind::Ack0, {0x10, 0x70}},
        {CodeSet::Ebcdic, FrameKind::Ack1, {0x10, 0x61}},
        {CodeSet::Ebcdic, FrameKind::Wack, {0x10, 0x6B}},
        {CodeSet::Ebcdic, FrameKind::Rvi, {0x10, 0x7C}},
        {CodeSet::Ebcdic, FrameKind::Ttd, {0x02, 0x2D}},
        {CodeSet::Ebcdic, FrameKind::Disc, {0x10, 0x37}},
        {CodeSet::Ascii, FrameKind::Enq, {0x05}},
        {CodeSet::Ascii, FrameKind::Eot, {0x04}},
        {CodeSet::Ascii, FrameKind::Nak, {0x15}},
        {CodeSet::Ascii, FrameKind::Ack0, {0x10, 0x30}},
        {CodeSet::Ascii, FrameKind::Ack1, {0x10, 0x31}},
        {CodeSet::Ascii, FrameKind::Wack, {0x10, 0x3B}},
        {CodeSet::Ascii, FrameKind::Rvi, {0x10, 0x3C}},
        {CodeSet::Ascii, FrameKind::Ttd, {0x02, 0x05}},
        {CodeSet::Ascii, FrameKind::Disc, {0x10, 0x04}},
    };
    for (const auto &c : cases) {
        // All cases share one expectation, so the trace is what names the code and frame kind that
        // failed.
        SCOPED_TRACE(testing::Message() << codeSetName(c.code) << " " << frameKindName(c.kind));
        const uint8_t syn = controlCharacters(c.code).syn;
        EXPECT_EQ(FrameEncoder(c.code, kBare).control(c.kind), concat({{syn, syn}, c.body}));
    }
    // Kinds that are no control frame give an empty result. The default options are used here, so
    // not even PADs or SYNs may come out.
    EXPECT_TRUE(FrameEncoder(CodeSet::Ebcdic).control(FrameKind::Text).empty());
    EXPECT_TRUE(FrameEncoder(CodeSet::Ascii).control(FrameKind::Unknown).empty());
}

TEST(FrameEncoderTest, LeadingSynsAndPadsFromTheOptions) {
    const FrameEncoder defaults(CodeSet::Ebcdic);
    // The defaults add one leading PAD (0x55) and one trailing PAD (0xFF) around the two SYNs and
    // the EOT.
    EXPECT_EQ(defaults.control(FrameKind::Eot), (Bytes{0x55, 0x32, 0x32, 0x37, 0xFF}));

    const FrameEncoder padded(CodeSet::Ascii,
                              {.leadingPads = 2, .additionalSyns = 3, .trailingPads = 5});
    // additionalSyns counts on top of the fixed pair: 3 + 2 gives the five 0x16 bytes.
    EXPECT_EQ(padded.control(FrameKind::Ack0), (Bytes{0x55, 0x55, 0x16, 0x16, 0x16, 0x16, 0x16,
                                                      0x10, 0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// The STX stays out of the check but the ending character is in it, so the same text gets a
// different CRC under ETX (0x03) than under ETB (0x26).
TEST(FrameEncoderTest, NormalTextIsCheckedFromAfterTheStx) {
    const Bytes text{0xC1, 0xC2, 0xC3};
    EXPECT_EQ(FrameEncoder(CodeSet::Ebcdic, kBare).text({text}, TextEnd::Etx),
              concat({{0x32, 0x32, 0x02}, text, {0x03}, crcBytes({0xC1, 0xC2, 0xC3, 0x03})}));
    EXPECT_EQ(FrameEncoder(CodeSet::Ebcdic, kBare).text({text}, TextEnd::Etb),
              concat({{0x32, 0x32, 0x02}, text, {0x26}, crcBytes({0xC1, 0xC2, 0xC3, 0x26})}));
}

// The LRC is one byte, the XOR of the text and the ending character: 'A' ^ 'B' ^ 'C' is 0x40,
// which gives 0x43 with ETX and 0x57 with ETB.
TEST(FrameEncoderTest, NormalAsciiTextCarriesTheLrc) {
    const Bytes text{'A', 'B', 'C'};
    EXPECT_EQ(FrameEncoder(CodeSet::Ascii, kBare).text({text}, TextEnd::Etx),
              (Bytes{0x16, 0x16, 0x02, 'A', 'B', 'C', 0x03, 'A' ^ 'B' ^ 'C' ^ 0x03}));
    EXPECT_EQ(FrameEncoder(CodeSet::Ascii, kBare).text({text}, TextEnd::Etb),
              (Bytes{0x16, 0x16, 0x02, 'A', 'B', 'C', 0x17, 'A' ^ 'B' ^ 'C' ^ 0x17}));
}

TEST(FrameEncoderTest, TransparentTextDoublesDleAndChecksOneOfEach) {
    // Text holding DLE, ETX and SYN: only the DLE needs doubling.
    const Bytes text{0x10, 0x03, 0x32, 0x10, 0x10};
    // The check runs over six bytes: the five of the text, with each DLE counted once, and the
    // ETX. The DLE STX in front and the DLE before the ETX are left out.
    const Bytes expected = concat({{0x32, 0x32, 0x10, 0x02},
                                   {0x10, 0x10, 0x03, 0x32, 0x10, 0x10, 0x10, 0x10},
                                   {0x10, 0x03},
                                   crcBytes({0x10, 0x03, 0x32, 0x10, 0x10, 0x03})});
    EXPECT_EQ(FrameEncoder(CodeSet::Ebcdic, kBare).text({text, true}, TextEnd::Etx), expected);

    // Transparent ASCII text carries the CRC, not the LRC.
    const Bytes ascii = concat(
        {{0x16, 0x16, 0x10, 0x02, 'A', 0x10, 0x10, 0x10, 0x17}, crcBytes({'A', 0x10, 0x17})});
    EXPECT_EQ(FrameEncoder(CodeSet::Ascii, kBare).text({Bytes{'A', 0x10}, true}, TextEnd::Etb),
              ascii);
}

// Blocks follow each other inside one transmission with a single SYN pair. Each block but the last
// ends in ITB (0x1F) and its own CRC; the TextEnd argument applies to the last block alone.
TEST(FrameEncoderTest, ItbBlocksEachCarryTheirOwnCheck) {
    const Bytes a{0xC1}, b{0xC2, 0x10}, c{0xC3};
    // A transparent block between two normal ones shows that the mode belongs to the block. Its
    // opening DLE is not counted, but its STX is.
    const TextBlock blocks[] = {{a}, {b, true}, {c}};
    const Bytes expected = concat({
        {0x32, 0x32},
        {0x02, 0xC1, 0x1F},
        crcBytes({0xC1, 0x1F}),
        // After an ITB the block's own STX counts in its check.
        {0x10, 0x02, 0xC2, 0x10, 0x10, 0x10, 0x1F},
        crcBytes({0x02, 0xC2, 0x10, 0x1F}),
        {0x02, 0xC3, 0x03},
        crcBytes({0x02, 0xC3, 0x03}),
    });
    EXPECT_EQ(FrameEncoder(CodeSet::Ebcdic, kBare).text(blocks, TextEnd::Etx), expected);
}

// The SOH starts the check and is not counted itself. The STX after the heading then falls inside
// the checked range, unlike the STX of a block without a heading.
TEST(FrameEncoderTest, HeadingCountsFromAfterTheSohWithItsStx) {
    const Bytes heading{0xE1, 0xE2}, text{0xC1};
    const TextBlock block{text, false, heading};
    EXPECT_EQ(FrameEncoder(CodeSet::Ebcdic, kBare).text(block, TextEnd::Etx),
              concat({{0x32, 0x32, 0x01, 0xE1, 0xE2, 0x02, 0xC1, 0x03},
                      crcBytes({0xE1, 0xE2, 0x02, 0xC1, 0x03})}));
}

TEST(FrameEncoderTest, RefusesWhatTheFrameCannotCarry) {
    const FrameEncoder ebcdic(CodeSet::Ebcdic), ascii(CodeSet::Ascii);
    // SYN, ETX, ETB, ITB and ENQ would act as control characters in normal text, so text refuses
    // them. The same bytes pass when the block is transparent, where a control character needs a
    // DLE in front of it.
    for (uint8_t bad : {0x32, 0x03, 0x26, 0x1F, 0x2D}) {
        EXPECT_FALSE(ebcdic.text({Bytes{0xC1, bad}}, TextEnd::Etx)) << int(bad);
        EXPECT_TRUE(ebcdic.text({Bytes{0xC1, bad}, true}, TextEnd::Etx)) << int(bad);
    }
    for (uint8_t bad : {0x16, 0x03, 0x17, 0x1F, 0x05}) {
        EXPECT_FALSE(ascii.text({Bytes{'A', bad}}, TextEnd::Etx)) << int(bad);
    }
    // Other control characters are plain data in normal text.
    EXPECT_TRUE(ebcdic.text({Bytes{0x10, 0x37, 0x02, 0x01}}, TextEnd::Etx));
    // A heading may not hold STX or DLE.
    const Bytes text{0xC1};
    EXPECT_FALSE(ebcdic.text(TextBlock{text, false, Bytes{0x02}}, TextEnd::Etx));
    // The transparent flag covers the text only, so a DLE in the heading is refused even here.
    EXPECT_FALSE(ebcdic.text(TextBlock{text, true, Bytes{0x10}}, TextEnd::Etx));
    // Without a block there is nothing to frame, and the result is a refusal instead of an empty
    // transmission.
    EXPECT_FALSE(ebcdic.text(std::span<const TextBlock>{}, TextEnd::Etx));
}

TEST(FrameEncoderTest, EnqWithPrefix) {
    const FrameEncoder encoder(CodeSet::Ebcdic, kBare);
    // The prefix stands between the SYNs and the ENQ as it is, with no STX and no block check.
    EXPECT_EQ(encoder.enq(Bytes{0xC1, 0xC1, 0x7F, 0x7F}),
              (Bytes{0x32, 0x32, 0xC1, 0xC1, 0x7F, 0x7F, 0x2D}));
    // An empty prefix is allowed and gives the plain ENQ frame.
    EXPECT_EQ(encoder.enq(Bytes{}), encoder.control(FrameKind::Enq));
    EXPECT_FALSE(encoder.enq(Bytes{0xC1, 0x37}));  // EOT
    // A lone DLE is refused too, although normal text may carry one.
    EXPECT_FALSE(encoder.enq(Bytes{0x10}));
}

}  // namespace
}  // namespace kova::bsc
