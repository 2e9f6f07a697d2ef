/*
 * Pins the two block check algorithms to known values, then the BlockCheck class that wraps them:
 * which kind a block gets, the order of the check bytes on the line, and how received bytes are
 * compared.
 */
#include "sim/bsc/BlockCheck.h"

#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace kova::bsc {
namespace {

std::vector<uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Crc16Test, CheckValueOfTheStandardString) {
    EXPECT_EQ(crc16(bytesOf("123456789")), 0xBB3D);
    EXPECT_EQ(crc16({}), 0x0000);
}

// Example for 0x80: seven shifts bring the set bit down to bit 0, and the eighth shifts it out and
// leaves the polynomial, 0xA001.
TEST(Crc16Test, KnownValues) {
    // Values of this CRC (reflected 0xA001, initial 0, no final inversion) computed bit by bit
    // from its definition, independently of the table the code uses.
    const std::pair<std::vector<uint8_t>, uint16_t> cases[] = {
        {{0x00}, 0x0000}, {{0x01}, 0xC0C1}, {{0x80}, 0xA001}, {{0xFF}, 0x4040}, {{0x03}, 0x0140},
    };
    // The case's first byte is printed through int, since a uint8_t would show up as a character.
    for (const auto &[data, crc] : cases) {
        EXPECT_EQ(crc16(data), crc) << int(data[0]);
    }
}

// Running the CRC on over its own value gives 0 only with the low byte first, which fixes the
// order in which the bytes are sent.
TEST(Crc16Test, IncrementalEqualsWholeAndAppendedCheckLeavesZero) {
    const auto data = bytesOf("The quick brown fox jumps over the lazy dog");
    uint16_t crc = 0;
    for (uint8_t b : data) {
        crc = crc16Update(crc, b);
    }
    EXPECT_EQ(crc, crc16(data));
    auto withCheck = data;
    withCheck.push_back(static_cast<uint8_t>(crc & 0xFF));  // low byte first
    withCheck.push_back(static_cast<uint8_t>(crc >> 8));
    EXPECT_EQ(crc16(withCheck), 0);
}

TEST(LrcTest, ExclusiveOrOfTheBytes) {
    EXPECT_EQ(lrc({}), 0x00);
    EXPECT_EQ(lrc(bytesOf("A")), 0x41);
    EXPECT_EQ(lrc(std::vector<uint8_t>{0x41, 0x42, 0x43, 0x03}), 0x41 ^ 0x42 ^ 0x43 ^ 0x03);
    EXPECT_EQ(lrc(std::vector<uint8_t>{0x5A, 0x5A}), 0x00);
    // The digits 2 to 9 cancel in pairs (32^33, 34^35, 36^37 and 38^39 are 1 each), which leaves
    // 0x31.
    EXPECT_EQ(lrc(bytesOf("123456789")), 0x31);
}

TEST(BlockCheckTest, KindFollowsCodeAndTransparency) {
    EXPECT_EQ(blockCheckKindFor(CodeSet::Ebcdic, false), BlockCheckKind::Crc16);
    EXPECT_EQ(blockCheckKindFor(CodeSet::Ebcdic, true), BlockCheckKind::Crc16);
    EXPECT_EQ(blockCheckKindFor(CodeSet::Ascii, true), BlockCheckKind::Crc16);
    EXPECT_EQ(blockCheckKindFor(CodeSet::Ascii, false), BlockCheckKind::Lrc);
}

TEST(BlockCheckTest, BytesAsSentAndMatching) {
    BlockCheck crc(BlockCheckKind::Crc16);
    crc.add(bytesOf("123456789"));
    EXPECT_EQ(crc.size(), 2u);
    EXPECT_EQ(crc.value(), 0xBB3D);
    EXPECT_EQ(crc.bytes(), (std::array<uint8_t, 2>{0x3D, 0xBB}));
    EXPECT_TRUE(crc.matches(std::vector<uint8_t>{0x3D, 0xBB}));
    // The right bytes in the wrong order, and then too few of them, must both fail.
    EXPECT_FALSE(crc.matches(std::vector<uint8_t>{0xBB, 0x3D}));
    EXPECT_FALSE(crc.matches(std::vector<uint8_t>{0x3D}));

    BlockCheck lrcCheck(BlockCheckKind::Lrc);
    lrcCheck.add(bytesOf("123456789"));
    EXPECT_EQ(lrcCheck.size(), 1u);
    EXPECT_TRUE(lrcCheck.matches(std::vector<uint8_t>{0x31}));
    // The first byte is right, but the length must match as well.
    EXPECT_FALSE(lrcCheck.matches(std::vector<uint8_t>{0x31, 0x00}));

    // A reset changes the kind and also clears the value 0x31 gathered so far.
    lrcCheck.reset(BlockCheckKind::Crc16);
    EXPECT_EQ(lrcCheck.kind(), BlockCheckKind::Crc16);
    EXPECT_EQ(lrcCheck.value(), 0);
}

}  // namespace
}  // namespace kova::bsc
