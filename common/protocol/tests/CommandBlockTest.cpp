/*
 * Fixes the layout of the 15-byte command header, the data area of up to 4000 bytes behind it, and
 * their offsets in the mailbox. The header is reached in two ways, by encoding a whole
 * CommandHeader and through the accessors of CommandBlock, and both are compared with literal byte
 * positions. setPayload stores the data and the length field together, while payload takes its
 * size from the length field, capped at the data area. The flag byte with transparency and text
 * ending is tested on its own.
 */
#include "common/protocol/CommandBlock.h"

#include <vector>

#include <gtest/gtest.h>

namespace kova::protocol {
namespace {

// Numbers the 15 header bytes from 1 to 15 in their stored order. A two-byte field takes two
// numbers with the smaller in its low byte, so length 0x0302 is stored as 02 03. A field that is
// swapped, shifted or overlapping breaks the run.
CommandHeader distinctHeader() {
    CommandHeader h;
    h.command = 0x01;
    h.length = 0x0302;
    h.returnCode = 0x04;
    h.bscFlags = 0x05;
    h.reserved5 = 0x0706;
    h.notify = 0x0908;
    h.station = 0x0A;
    h.pollAddress = 0x0B;
    h.selectAddress = 0x0C;
    h.deviceAddress = 0x0D;
    h.notifyExtended = 0x0E;
    h.reserved14 = 0x0F;
    return h;
}

TEST(CommandBlockTest, HeaderFieldsSitAtTheirFixedPositions) {
    // Each field holds a value that names its own byte positions, little-endian.
    const auto bytes = encodeCommandHeader(distinctHeader());
    const std::array<uint8_t, 15> expected{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                           0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(decodeCommandHeader(bytes), distinctHeader());
}

// The block begins one byte after the flag, and 0xF001 + 15 gives the data offset 0xF010. The
// largest block is 15 + 4000 = 4015 bytes.
TEST(CommandBlockTest, MailboxAndSizes) {
    EXPECT_EQ(kMailboxFlagOffset, 0xF000u);
    EXPECT_EQ(kMailboxBlockOffset, 0xF001u);
    EXPECT_EQ(kMailboxDataOffset, 0xF010u);
    EXPECT_EQ(kMailboxBlockOffset + kBlockHeaderSize, kMailboxDataOffset);
    EXPECT_EQ(kMaxBlockSize, 4015u);
    EXPECT_EQ(blockpos::kData, kBlockHeaderSize);
}

// Length 0x0FA0 lands as A0 in byte 1 and 0F in byte 2 and reads back as 4000. Bytes 5 and 6 are
// not compared, as they belong to reserved5, which is not set here.
TEST(CommandBlockTest, AccessorsReadAndWriteTheBlockBytes) {
    CommandBlock block;
    block.setCommand(0x23);
    block.setLength(0x0FA0);
    block.setReturnCode(0x07);
    block.setBscFlags(0x05);
    block.setNotify(0xBEEF);
    block.setStation(0x11);
    block.setPollAddress(0x40);
    block.setSelectAddress(0x60);
    block.setDeviceAddress(0x7F);
    block.setNotifyExtended(0x99);
    const auto b = block.bytes();
    EXPECT_EQ(b[0], 0x23);
    EXPECT_EQ(b[1], 0xA0);
    EXPECT_EQ(b[2], 0x0F);
    EXPECT_EQ(b[3], 0x07);
    EXPECT_EQ(b[4], 0x05);
    EXPECT_EQ(b[7], 0xEF);
    EXPECT_EQ(b[8], 0xBE);
    EXPECT_EQ(b[9], 0x11);
    EXPECT_EQ(b[10], 0x40);
    EXPECT_EQ(b[11], 0x60);
    EXPECT_EQ(b[12], 0x7F);
    EXPECT_EQ(b[13], 0x99);
    EXPECT_EQ(block.header().length, 4000);
    EXPECT_EQ(block.header().notify, 0xBEEF);

    CommandBlock copy;
    copy.setHeader(block.header());
    EXPECT_EQ(copy, block);
    copy.clear();
    EXPECT_EQ(copy, CommandBlock{});
}

// Exactly 4000 bytes fit, the last one at 15 + 3999 = 4014. With 4001 the call returns false and
// leaves both the length and the old bytes alone, so a caller that ignores the result would go on
// with the previous payload.
TEST(CommandBlockTest, PayloadFollowsTheHeaderAndIsBoundedByTheDataArea) {
    CommandBlock block;
    const std::vector<uint8_t> text{0x40, 0x41, 0x42};
    ASSERT_TRUE(block.setPayload(text));
    EXPECT_EQ(block.length(), 3);
    EXPECT_EQ(block.bytes()[15], 0x40);
    EXPECT_EQ(block.bytes()[17], 0x42);
    EXPECT_EQ(std::vector<uint8_t>(block.payload().begin(), block.payload().end()), text);

    const std::vector<uint8_t> full(4000, 0x5A);
    EXPECT_TRUE(block.setPayload(full));
    EXPECT_EQ(block.length(), 4000);
    EXPECT_EQ(block.bytes()[4014], 0x5A);

    const std::vector<uint8_t> tooLong(4001, 0x11);
    EXPECT_FALSE(block.setPayload(tooLong));
    EXPECT_EQ(block.length(), 4000);
    EXPECT_EQ(block.bytes()[15], 0x5A);

    // A reply claiming more than the data area gives only what the block holds.
    block.setLength(0xFFFF);
    EXPECT_EQ(block.payload().size(), 4000u);
}

struct FlagCase {
    uint8_t flags;
    bool transparent;
    TextEnd end;
    std::string_view name;
};

// Bit 0x01 means transparent, 0x02 ETB and 0x04 ITB; with neither ending bit the text ends in ETX.
// Each table row is checked in both directions, for example 0x05 as transparent ITB and back. 0x06
// stays outside the table because it reads as ETB, which bscFlagsFor turns into 0x02.
TEST(CommandBlockTest, BscFlagsNameTransparencyAndEnding) {
    const FlagCase cases[] = {
        {0x00, false, TextEnd::Etx, "ETX"}, {0x01, true, TextEnd::Etx, "ETX"},
        {0x02, false, TextEnd::Etb, "ETB"}, {0x03, true, TextEnd::Etb, "ETB"},
        {0x04, false, TextEnd::Itb, "ITB"}, {0x05, true, TextEnd::Itb, "ITB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.flags));
        EXPECT_EQ(transparentFromFlags(c.flags), c.transparent);
        EXPECT_EQ(textEndFromFlags(c.flags), c.end);
        EXPECT_EQ(textEndName(c.end), c.name);
        EXPECT_EQ(bscFlagsFor(c.transparent, c.end), c.flags);
    }
    // Both ending bits: ETB is read first; other bits do not change the reading.
    EXPECT_EQ(textEndFromFlags(0x06), TextEnd::Etb);
    EXPECT_EQ(textEndFromFlags(0xF8), TextEnd::Etx);
}

}  // namespace
}  // namespace kova::protocol
