// The decoder under line noise: random bytes, and streams of real frames with damaged bits.
// The generators are seeded, so every run sees the same streams.

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "sim/bsc/FrameDecoder.h"
#include "sim/bsc/FrameEncoder.h"

namespace kova::bsc {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(FrameNoiseTest, RandomBytesNeverBreakTheDecodersLimits) {
    for (CodeSet code : {CodeSet::Ebcdic, CodeSet::Ascii}) {
        std::mt19937 random(1234);
        DecoderOptions options;
        options.maxTextLength = 64;
        options.maxEnqPrefix = 4;
        FrameDecoder decoder(code, options);
        const uint8_t syn = controlCharacters(code).syn;
        std::uniform_int_distribution<int> byte(0, 255);
        for (int i = 0; i < 200000; ++i) {
            // Plenty of SYNs, so that the decoder leaves the hunt often.
            const uint8_t b = random() % 8 == 0 ? syn : static_cast<uint8_t>(byte(random));
            if (auto frame = decoder.push(b)) {
                EXPECT_LE(frame->text.size() + frame->heading.size(), options.maxTextLength);
                if (frame->kind == FrameKind::Enq) {
                    EXPECT_LE(frame->text.size(), options.maxEnqPrefix);
                }
            }
        }
        EXPECT_GT(decoder.syncsParsed(), 0u);
    }
}

// Sends numbered text frames, each with one bit flipped somewhere in it with some
// probability. Every good text that arrives must be one that was sent, in order, and every
// frame sent undamaged behind an undamaged frame must arrive.
TEST(FrameNoiseTest, DamagedFramesAreNeverTakenForGoodText) {
    for (CodeSet code : {CodeSet::Ebcdic, CodeSet::Ascii}) {
        for (bool transparent : {false, true}) {
            SCOPED_TRACE(testing::Message() << codeSetName(code) << " transparent " << transparent);
            std::mt19937 random(99);
            FrameEncoder encoder(code, {.leadingPads = 1, .additionalSyns = 1, .trailingPads = 2});
            FrameDecoder decoder(code);
            std::vector<Bytes> sent;
            std::vector<bool> damaged;
            Bytes line;
            for (int n = 0; n < 400; ++n) {
                // Text that names its frame, with bytes normal text may carry.
                Bytes text{0x40, static_cast<uint8_t>(0xC0 + n % 10), static_cast<uint8_t>(n),
                           static_cast<uint8_t>(n >> 8)};
                if (!transparent) {
                    for (auto &b : text) {
                        if (!canSendAsNormalText(code, Bytes{b})) {
                            b = 0x40;
                        }
                    }
                }
                text.resize(4 + random() % 40, 0x41);
                auto bytes = *encoder.text({text, transparent}, TextEnd::Etx);
                const bool flip = random() % 3 == 0;
                if (flip) {
                    // Anywhere from the first character after the SYNs to the last check byte.
                    const std::size_t first = 3, last = bytes.size() - 2;
                    const std::size_t at = first + random() % (last - first);
                    bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
                }
                sent.push_back(text);
                damaged.push_back(flip);
                line.insert(line.end(), bytes.begin(), bytes.end());
            }
            std::vector<std::size_t> arrived;  // index in `sent` of each good text
            std::size_t next = 0;
            for (const Frame &f : decoder.push(line)) {
                if (f.kind != FrameKind::Text || !f.good()) {
                    continue;
                }
                while (next < sent.size() && sent[next] != f.text) {
                    ++next;
                }
                ASSERT_LT(next, sent.size()) << "a good text that was never sent";
                EXPECT_FALSE(damaged[next]) << "damaged frame " << next << " passed as good";
                arrived.push_back(next++);
            }
            for (std::size_t i = 1; i < sent.size(); ++i) {
                if (!damaged[i] && !damaged[i - 1]) {
                    EXPECT_NE(std::find(arrived.begin(), arrived.end(), i), arrived.end())
                        << "clean frame " << i << " was lost";
                }
            }
        }
    }
}

}  // namespace
}  // namespace kova::bsc
