/*
 * Pins down the byte layout and label texts of three statistics records. The tests feed hand-made
 * bytes to a decoder, look at chosen counters and encode the result again, so that a shifted
 * offset or a lost counter shows as a mismatch. The records of 16-bit counters get their input
 * from countingRecord, whose bytes give away their position; the one with one-byte counters gets
 * ascending numbers.
 */
#include <vector>

#include <gtest/gtest.h>

#include "common/protocol/BscErrorStats.h"
#include "common/protocol/CommsErrorStats.h"
#include "common/protocol/OperationalStats.h"

namespace kova::protocol {
namespace {

// A record whose 16-bit counter i holds 0x0100 * i + i + 1, so that every byte tells where it
// came from.
std::vector<uint8_t> countingRecord(std::size_t counters) {
    std::vector<uint8_t> data;
    for (std::size_t i = 0; i < counters; ++i) {
        // The low byte goes first: counter 5 becomes the bytes 06 05 and reads back as 0x0506. A
        // decoder that swaps the bytes would give 0x0605, one that starts a byte late 0x0705.
        data.push_back(static_cast<uint8_t>(i + 1));
        data.push_back(static_cast<uint8_t>(i));
    }
    return data;
}

TEST(OperationalStatsTest, CounterILiesAtOffsetTwoILittleEndian) {
    const auto data = countingRecord(42);
    const auto stats = decodeOperationalStats(data);
    for (std::size_t i = 0; i < kOperationalCounterCount; ++i) {
        EXPECT_EQ(stats.counters[i], 0x0100 * i + i + 1) << i;
    }
    const auto encoded = encodeOperationalStats(stats);
    EXPECT_EQ(std::vector<uint8_t>(encoded.begin(), encoded.end()), data);
    EXPECT_EQ(encoded.size(), 84u);
}

TEST(OperationalStatsTest, FrameTypeCountersByDirection) {
    OperationalStats stats;
    // Eight different values below 256, so that each fits in the low byte of its counter and a
    // slot taken for another is noticed.
    stats.sent(FrameType::Enq) = 1;
    stats.sent(FrameType::Nak) = 2;
    stats.received(FrameType::Enq) = 3;
    stats.received(FrameType::Nak) = 4;
    stats.sent(CamFrameType::Disc) = 5;
    stats.sent(CamFrameType::Nak) = 6;
    stats.received(CamFrameType::Disc) = 7;
    stats.received(CamFrameType::Nak) = 8;
    const auto bytes = encodeOperationalStats(stats);
    // The index is twice the counter number, which is where the low byte lies. Sent basic frames
    // reach from counter 5 (ENQ) to 15 (NAK) and sent CAM frames from 16 to 21; the received
    // groups repeat this order 17 counters further on, at 22 to 32 and 33 to 38.
    EXPECT_EQ(bytes[2 * 5], 1);
    EXPECT_EQ(bytes[2 * 15], 2);
    EXPECT_EQ(bytes[2 * 22], 3);
    EXPECT_EQ(bytes[2 * 32], 4);
    EXPECT_EQ(bytes[2 * 16], 5);
    EXPECT_EQ(bytes[2 * 21], 6);
    EXPECT_EQ(bytes[2 * 33], 7);
    EXPECT_EQ(bytes[2 * 38], 8);
}

TEST(OperationalStatsTest, LabelsFollowTheRecord) {
    // The NAK label stands at 15, 21, 32 and 38, so a text alone tells neither direction nor
    // group. Index 42 is one past the last counter and must give an empty text.
    const std::pair<std::size_t, std::string_view> cases[] = {
        {0, "Received frames processed:"},
        {1, "Message syncs parsed (DLE/SYN SYN):"},
        {2, "Received frames processed in CAM:"},
        {3, "Conversational replies received:"},
        {4, "ETX transmitted as conversational reply:"},
        {5, "ENQ:"},
        {9, "EOT:"},
        {15, "NAK:"},
        {16, "DISC:"},
        {17, "ID ACK0:"},
        {18, "ID ENQ:"},
        {19, "CONNECT:"},
        {21, "NAK:"},
        {22, "ENQ:"},
        {27, "ETX:"},
        {32, "NAK:"},
        {33, "DISC:"},
        {38, "NAK:"},
        {39, "Total polls:"},
        {40, "Total general polls:"},
        {41, "Total selects:"},
        {42, ""},
    };
    for (const auto &[index, label] : cases) {
        EXPECT_EQ(operationalStatsLabel(index), label) << index;
    }
}

TEST(OperationalStatsTest, ShortReplyReadsMissingCountersAsZero) {
    const std::vector<uint8_t> data{0x34, 0x12, 0x78};
    const auto stats = decodeOperationalStats(data);
    EXPECT_EQ(stats.counters[0], 0x1234);
    // The third byte has no partner: it is taken as the low byte and the missing high byte as
    // zero.
    EXPECT_EQ(stats.counters[1], 0x0078);
    EXPECT_EQ(stats.counters[41], 0);
}

TEST(CommsErrorStatsTest, EightOneByteCountersWithTheirLabels) {
    // Two bytes more than the record has: 9 and 10 must be ignored, and encoding gives back the
    // first eight only.
    const std::vector<uint8_t> data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const auto stats = decodeCommsErrorStats(data);
    EXPECT_EQ(stats.counters[commserr::kReceiverOverruns], 1);
    EXPECT_EQ(stats.counters[commserr::kCtsDroppedUnexpectedly], 8);
    const auto encoded = encodeCommsErrorStats(stats);
    EXPECT_EQ(std::vector<uint8_t>(encoded.begin(), encoded.end()),
              std::vector<uint8_t>(data.begin(), data.begin() + 8));
    EXPECT_EQ(kCommsErrorLabels[0], "Number of receiver overrun errors:");
    EXPECT_EQ(kCommsErrorLabels[4], "# of transmit timeouts while waiting for CTS:");
    EXPECT_EQ(kCommsErrorLabels[7], "Number of times CTS dropped unexpectedly:");
}

TEST(BscErrorStatsTest, TwentyThreeCountersSplitAtByteThirtyTwo) {
    const auto data = countingRecord(23);
    const auto stats = decodeBscErrorStats(data);
    // Counter 15 fills bytes 30 and 31, counter 16 starts at byte 32 and counter 22 ends the
    // record at byte 45.
    EXPECT_EQ(stats.counters[bscerr::kParserEndOfBuffer], 0x0F10);
    EXPECT_EQ(stats.counters[bscerr::kBadPollSelect], 0x1011);
    EXPECT_EQ(stats.counters[bscerr::kSelectRetriesExceeded], 0x1617);
    // The multipoint group decodes alone from byte 32 on, as its view reads it.
    const std::span<const uint8_t> multipoint(data.data() + kBscMultipointByteOffset,
                                              2 * kBscMultipointCounterCount);
    EXPECT_EQ(multipoint[0] | (multipoint[1] << 8), 0x1011);
    const auto encoded = encodeBscErrorStats(stats);
    EXPECT_EQ(std::vector<uint8_t>(encoded.begin(), encoded.end()), data);
    EXPECT_EQ(encoded.size(), 46u);
}

TEST(BscErrorStatsTest, LabelsOfBothGroups) {
    // The texts are looked up through the same constants that index the counters, so reordering
    // one without the other fails here.
    EXPECT_EQ(kBscErrorLabels[bscerr::kUndecodableFrameType], "Unable to decode basic frame type:");
    EXPECT_EQ(kBscErrorLabels[bscerr::kReceiverBadBcc], "Receiver text discards, bad BCC:");
    EXPECT_EQ(kBscErrorLabels[bscerr::kTransmitRetriesExceeded],
              "Transmitter text discards, retries exceeded:");
    EXPECT_EQ(kBscErrorLabels[bscerr::kParserEndOfBuffer],
              "Frame parser reached end of buffer prematurely:");
    EXPECT_EQ(kBscErrorLabels[bscerr::kBadPollSelect], "Badly formatted poll/select received (S):");
    EXPECT_EQ(kBscErrorLabels[bscerr::kUnknownDeviceSelected],
              "Unknown device selected (S) / No resp on select (P):");
    EXPECT_EQ(kBscErrorLabels[bscerr::kSelectRetriesExceeded],
              "Transmit text discards, select retry exceeded (P):");
}

}  // namespace
}  // namespace kova::protocol
