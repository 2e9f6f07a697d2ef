/*
 * Checks little-endian reads and writes over a bounded buffer at any offset. A read past the end
 * takes the missing bytes as zero, while a write that does not fit returns false and changes
 * nothing.
 */
#include "common/protocol/LittleEndian.h"

#include <array>

#include <gtest/gtest.h>

namespace kova::protocol {
namespace {

TEST(LittleEndianTest, ReadsLowByteFirstAtAnyOffset) {
    const std::array<uint8_t, 7> bytes{0xAA, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(getU8(bytes, 0), 0xAA);
    EXPECT_EQ(getU16(bytes, 1), 0x1234);  // odd offset: no alignment assumed
    EXPECT_EQ(getU32(bytes, 3), 0x12345678u);
}

TEST(LittleEndianTest, ReadsPastTheEndAsZero) {
    const std::array<uint8_t, 3> bytes{0x01, 0x02, 0x03};
    EXPECT_EQ(getU8(bytes, 3), 0);
    EXPECT_EQ(getU16(bytes, 2), 0x0003);  // high byte lies outside
    EXPECT_EQ(getU32(bytes, 1), 0x00000302u);
    EXPECT_EQ(getU16(std::span<const uint8_t>{}, 0), 0);
    // With this offset, a plain sum of offset and size would wrap round to 2 and seem to lie
    // inside the three bytes.
    EXPECT_EQ(getU32(bytes, SIZE_MAX - 1), 0u);  // no wrap-around of the offset
}

TEST(LittleEndianTest, WritesLowByteFirst) {
    std::array<uint8_t, 7> bytes{};
    EXPECT_TRUE(putU8(bytes, 0, 0xAA));
    EXPECT_TRUE(putU16(bytes, 1, 0x1234));
    EXPECT_TRUE(putU32(bytes, 3, 0x12345678u));
    EXPECT_EQ(bytes, (std::array<uint8_t, 7>{0xAA, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12}));
}

// The two-byte write at index 2 has room for its low byte, yet not even that one may be stored.
TEST(LittleEndianTest, RefusesWritesThatDoNotFitAndChangesNothing) {
    std::array<uint8_t, 3> bytes{0x11, 0x22, 0x33};
    EXPECT_FALSE(putU8(bytes, 3, 0xFF));
    EXPECT_FALSE(putU16(bytes, 2, 0xFFFF));
    EXPECT_FALSE(putU32(bytes, 0, 0xFFFFFFFFu));
    EXPECT_FALSE(putU16(bytes, SIZE_MAX, 0xFFFF));
    EXPECT_EQ(bytes, (std::array<uint8_t, 3>{0x11, 0x22, 0x33}));
}

}  // namespace
}  // namespace kova::protocol
