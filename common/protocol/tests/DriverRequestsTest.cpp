/*
 * Checks the control codes and the packed little-endian layouts of the byte, block and card
 * requests. Encoded requests are compared with literal bytes and decoded again, and a buffer
 * shorter than its request must not decode.
 */
#include "common/protocol/DriverRequests.h"

#include <gtest/gtest.h>

#include <vector>

namespace kova::protocol {
namespace {

// In the Windows control code layout the function number starts at bit 2, so codes rise by 4 for
// each function: 0x220028 is 0x220000 + 4 * 10.
TEST(DriverRequests, ControlCodesFollowTheFunctionNumbers) {
    EXPECT_EQ(IOCTL_KOVA_NULL, 0x220000u);
    EXPECT_EQ(IOCTL_KOVA_READ_BYTE, 0x220028u);
    EXPECT_EQ(IOCTL_KOVA_WRITE_BLOCK, 0x22003Cu);
    EXPECT_EQ(IOCTL_KOVA_GET_CARDS, 0x220050u);
    EXPECT_EQ(IOCTL_KOVA_ZERO_WINDOW, 0x220064u);
    EXPECT_EQ(IOCTL_KOVA_STOP_T440, 0x22006Cu);
}

TEST(DriverRequests, ByteRequestIsPackedWithTheOffsetAtByteOne) {
    ByteRequest request{3, 0x12345678, 0xAB};
    auto bytes = request.encode();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()),
              (std::vector<uint8_t>{0x03, 0x78, 0x56, 0x34, 0x12, 0xAB}));
    auto decoded = ByteRequest::decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->card, 3);
    EXPECT_EQ(decoded->offset, 0x12345678u);
    EXPECT_EQ(decoded->value, 0xAB);
}

// There is no padding, which makes 11 bytes: 4015 is 0x0FAF and is stored as AF 0F from byte 4,
// the four-byte offset follows at byte 6, and the card comes last at byte 10.
TEST(DriverRequests, BlockRequestLayout) {
    BlockRequest request{0, 4015, 0xF001, 7};
    auto bytes = request.encode();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()),
              (std::vector<uint8_t>{0, 0, 0, 0, 0xAF, 0x0F, 0x01, 0xF0, 0, 0, 7}));
    auto decoded = BlockRequest::decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->count, 4015);
    EXPECT_EQ(decoded->offset, 0xF001u);
    EXPECT_EQ(decoded->card, 7);
}

// Each buffer is one byte short of its request, which takes 6, 11 and 2 bytes.
TEST(DriverRequests, ShortBuffersDoNotDecode) {
    std::vector<uint8_t> five(5), ten(10), one(1);
    EXPECT_FALSE(ByteRequest::decode(five));
    EXPECT_FALSE(BlockRequest::decode(ten));
    EXPECT_FALSE(CardRequest::decode(one));
    std::vector<uint8_t> two{16, 9};
    auto card = CardRequest::decode(two);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->card, 16);
    EXPECT_EQ(card->result, 9);
}

}  // namespace
}  // namespace kova::protocol
