/*
 * Checks the 48-byte configuration record both as raw bytes and through its field accessors. A
 * literal copy of the default record is the common reference for the defaults, the reset and the
 * prefix copy. Field tests write through set and read back through get or straight from bytes,
 * which pins offsets, widths of one or two bytes and little-endian order. The remaining tests
 * cover name look-up, the conversion between stored bytes and check boxes, and the line-speed and
 * interface tables.
 */
#include "common/protocol/BscConfig.h"

#include <gtest/gtest.h>

#include <vector>

namespace kova::protocol {
namespace {

// The default record as the firmware documentation gives it, byte for byte.
const BscConfig::Bytes kDefaultRecord{
    0x00, 0x00, 0xE8, 0x03, 0x01, 0x05, 0x02, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x0A, 0x0A, 0x00, 0x03, 0x00, 0x0A, 0x00, 0xE8, 0x03, 0x32, 0x00, 0x64, 0x00, 0x32, 0x00,
    0x64, 0x00, 0x28, 0x00, 0x32, 0x00, 0x05, 0x7F, 0xD0, 0x07, 0x14, 0x03, 0x0A, 0x00, 0x00, 0x00};

TEST(BscConfigTest, DefaultRecordIsByteExact) {
    EXPECT_EQ(BscConfig::defaults().bytes(), kDefaultRecord);
    // As a static_assert this also requires defaults and get to stay usable in constant
    // expressions; losing that stops the build instead of failing a test.
    static_assert(BscConfig::defaults().get(bscparam::kMpGeneralPollAddress) == 127);
}

// The filler 0xAA occurs nowhere in the default record, so a byte that the reset skipped would
// show up.
TEST(BscConfigTest, ResetConfigurationReplacesEveryByte) {
    BscConfig record;
    record.bytes().fill(0xAA);
    ResetConfiguration(record);
    EXPECT_EQ(record.bytes(), kDefaultRecord);
}

TEST(BscConfigTest, FieldsAreLittleEndianAtTheirOffsets) {
    BscConfig record;
    record.set(bscparam::kReservedPp, 0xBEEF);        // odd offset 0x0F
    record.set(bscparam::kMaxRetransmissions, 0x42);  // 0x11, right after it
    record.set(bscparam::kReservedV35, 0x0102);       // the last two bytes
    // The byte in front of the odd-offset field must stay zero: the write may not round the offset
    // down to an even one.
    EXPECT_EQ(record.bytes()[0x0E], 0x00);
    EXPECT_EQ(record.bytes()[0x0F], 0xEF);
    EXPECT_EQ(record.bytes()[0x10], 0xBE);
    EXPECT_EQ(record.bytes()[0x11], 0x42);
    EXPECT_EQ(record.bytes()[0x2E], 0x02);
    EXPECT_EQ(record.bytes()[0x2F], 0x01);
    EXPECT_EQ(record.get(bscparam::kReservedPp), 0xBEEF);
    EXPECT_EQ(record.get(bscparam::kMaxRetransmissions), 0x42);
}

// Values too large for a field are truncated, neither clamped nor refused. 300 is 0x12C, so one
// byte keeps 0x2C, which is 44; 0x12345 in two bytes keeps 0x2345.
TEST(BscConfigTest, SetCutsTheValueToTheFieldWidth) {
    BscConfig record = BscConfig::defaults();
    record.set(bscparam::kNumAddLeadSyn, 300);  // one byte keeps the low 8 bits
    EXPECT_EQ(record.get(bscparam::kNumAddLeadSyn), 44);
    EXPECT_EQ(record.get(bscparam::kNumConsecPadEof), 5);  // its neighbours are untouched
    EXPECT_EQ(record.get(bscparam::kConversationalMode), 1);
    record.set(bscparam::kMaxDataFrameSize, 0x12345);
    EXPECT_EQ(record.get(bscparam::kMaxDataFrameSize), 0x2345);
    EXPECT_EQ(record.get(bscparam::kSecondaryStation), 1);
}

TEST(BscConfigTest, EveryFieldRoundTripsWithoutTouchingTheOthers) {
    for (const BscParameter &p : kBscParameters) {
        // A fresh record for each field means that the other fields are known to hold their table
        // defaults, so a difference found below can only come from this one set call.
        BscConfig record = BscConfig::defaults();
        const uint16_t value = p.width == 1 ? 0xA5 : 0xA55A;
        record.set(p.index, value);
        EXPECT_EQ(record.get(p.index), value) << p.name;
        for (const BscParameter &other : kBscParameters) {
            if (other.index != p.index) {
                EXPECT_EQ(record.get(other.index), other.defaultValue)
                    << p.name << " changed " << other.name;
            }
        }
    }
}

// Look-up needs the exact, whole name: upper case does not match, and neither does "reserved",
// although it begins the name of a real field.
TEST(BscConfigTest, NamesAreFoundAsTheUserSeesThem) {
    EXPECT_EQ(findBscParameter("reserved(V.35)"), bscparam::kReservedV35);
    EXPECT_EQ(findBscParameter("num_consec_PAD_eof"), bscparam::kNumConsecPadEof);
    EXPECT_EQ(findBscParameter("NUM_CONSEC_PAD_EOF"), std::nullopt);
    EXPECT_EQ(findBscParameter("reserved"), std::nullopt);
}

struct PrefixCase {
    std::size_t fileBytes;
    std::size_t taken;
};

void PrintTo(const PrefixCase &c, std::ostream *out) {
    *out << c.fileBytes << " bytes";
}

class BscConfigPrefixTest : public testing::TestWithParam<PrefixCase> {};

// The bytes count up from 0x80 and differ from the default record at each of the 48 positions, so
// a byte taken from the data cannot be mistaken for one that was kept.
TEST_P(BscConfigPrefixTest, ShortDataKeepsTheRestLongDataStopsAt48) {
    const PrefixCase c = GetParam();
    std::vector<uint8_t> data(c.fileBytes);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(0x80 + i);
    }
    BscConfig record = BscConfig::defaults();
    EXPECT_EQ(record.assignPrefix(data), c.taken);
    for (std::size_t i = 0; i < kBscConfigSize; ++i) {
        const uint8_t expected = i < c.taken ? data[i] : kDefaultRecord[i];
        EXPECT_EQ(record.bytes()[i], expected) << "byte " << i;
    }
}

// 47 and 48 lie on either side of a full record, 60 has 12 surplus bytes that are ignored, and 0
// leaves the record as it was. The test name is built from the length, so each length may appear
// only once.
INSTANTIATE_TEST_SUITE_P(Lengths, BscConfigPrefixTest,
                         testing::Values(PrefixCase{0, 0}, PrefixCase{30, 30}, PrefixCase{47, 47},
                                         PrefixCase{48, 48}, PrefixCase{60, 48}),
                         [](const testing::TestParamInfo<PrefixCase> &info) {
                             return "File" + std::to_string(info.param.fileBytes) + "Bytes";
                         });

// 0xF5 has bit 0x01 set and bit 0x02 clear, hence passive without streaming. Rebuilding from the
// boxes gives 0x01, so the other bits of the stored byte are lost on the way. Streaming without
// passive still yields 0x02; the conversion does not enforce the rule that links the two.
TEST(BscConfigTest, MiscBitsShowTwoBoxesAndAreRebuiltFromThem) {
    const uint8_t fromFile = 0xF5;
    const bool passive = passiveReceiveBox(fromFile);
    const bool streaming = streamingReceiveBox(fromFile);
    EXPECT_TRUE(passive);
    EXPECT_FALSE(streaming);
    EXPECT_EQ(miscBitsFromBoxes(passive, streaming), 0x01);
    EXPECT_EQ(miscBitsFromBoxes(true, true), 0x03);
    EXPECT_EQ(miscBitsFromBoxes(false, true), 0x02);
    EXPECT_EQ(miscBitsFromBoxes(false, false), 0x00);
}

// A stored 7 shows as checked but is written back as 1, so a pass through the box normalizes the
// byte.
TEST(BscConfigTest, CheckBoxesShowNonzeroAndStoreOneOrZero) {
    EXPECT_TRUE(checkBoxShows(7));
    EXPECT_FALSE(checkBoxShows(0));
    EXPECT_EQ(checkBoxByte(true), 1);
    EXPECT_EQ(checkBoxByte(false), 0);
}

// A rate of 0 has two meanings: external clocking at index 0, and an index past the table such as
// 11. A caller cannot tell them apart by the rate alone.
TEST(BscConfigTest, LineSpeedTableAndRates) {
    EXPECT_EQ(kLineSpeedTexts.front(), "External clocking");
    EXPECT_EQ(kLineSpeedTexts[4], "9600");
    EXPECT_EQ(kLineSpeedTexts.back(), "112000");
    EXPECT_EQ(lineSpeedBitsPerSecond(0), 0u);
    EXPECT_EQ(lineSpeedBitsPerSecond(8), 56000u);
    EXPECT_EQ(lineSpeedBitsPerSecond(10), 112000u);
    EXPECT_EQ(lineSpeedBitsPerSecond(11), 0u);
    EXPECT_EQ(kInterfaceTexts[kInterfaceRs232], "RS232");
    EXPECT_EQ(kInterfaceTexts[kInterfaceV35], "V.35");
}

}  // namespace
}  // namespace kova::protocol
