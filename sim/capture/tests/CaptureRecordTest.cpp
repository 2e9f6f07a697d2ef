/*
 * Pins the bytes encodeRecord writes and the checks decodeRecord makes before it accepts a record.
 * The tests start from an encoded record and compare it with fixed bytes or patch single ones,
 * byte 0 being the version and byte 1 the header length. The patches count on a header of 12
 * bytes.
 */
#include <gtest/gtest.h>

#include "sim/capture/CaptureRecord.h"

namespace kova::sim::capture {
namespace {

TEST(CaptureRecord, HeaderLayoutIsFixedAndReadsBack) {
    RecordHeader header;
    header.sender = 1;
    header.signals = kSignalSenderDtr | kSignalReceiverListens;
    header.errors = kErrorDamaged | kErrorRejected;
    header.code = kCodeAscii;
    header.damagedBits = 0x1234;
    header.bitsPerSecond = 56000;
    const std::vector<uint8_t> frame = {0x55, 0x16, 0x16, 0x05, 0xFF};
    std::vector<uint8_t> bytes = encodeRecord(header, frame);

    // Wider fields are stored low byte first: 0x1234 as 34 12, and 56000, which is 0xDAC0, as C0
    // DA 00 00.
    const std::vector<uint8_t> expectedHead = {1,    12,   1,    0x09, 0x05, 1,
                                               0x34, 0x12, 0xC0, 0xDA, 0x00, 0x00};
    ASSERT_EQ(bytes.size(), kRecordHeaderSize + frame.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12), expectedHead);
    auto back = decodeRecord(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->header, header);
    EXPECT_EQ(back->frame, frame);
}

TEST(CaptureRecord, ALongerHeaderOfALaterWriterIsSkipped) {
    std::vector<uint8_t> bytes = encodeRecord(RecordHeader{}, std::vector<uint8_t>{0x37});
    // The header now claims 14 bytes, and the two extra ones go in behind the 12 known ones. The
    // reader has to find the frame by the stated length, not at a fixed 12.
    bytes[1] = 14;
    bytes.insert(bytes.begin() + 12, {0xAA, 0xBB});
    auto back = decodeRecord(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->frame, std::vector<uint8_t>{0x37});
}

TEST(CaptureRecord, MalformedRecordsAreRefused) {
    const std::vector<uint8_t> good = encodeRecord(RecordHeader{}, std::vector<uint8_t>{1, 2});
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 11)},
        {"unknown version", good},
        {"header length below the fixed fields", good},
        {"header length past the end", good},
    };
    cases[2].bytes[0] = 2;
    cases[3].bytes[1] = 11;
    // The record is 12 + 2 = 14 bytes long, so 15 is the first header length that points past its
    // end.
    cases[4].bytes[1] = 15;
    for (const Case &c : cases) {
        EXPECT_FALSE(decodeRecord(c.bytes)) << c.what;
    }
}

}  // namespace
}  // namespace kova::sim::capture
