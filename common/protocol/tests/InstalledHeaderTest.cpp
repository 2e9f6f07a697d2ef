// The accessors and label look-ups of the installed header vexa32mc_bsc.h read the records as
// the system's own decoders do.

#include <gtest/gtest.h>

#include <string_view>

#include "common/protocol/BscErrorStats.h"
#include "common/protocol/CommandBlock.h"
#include "common/protocol/Commands.h"
#include "common/protocol/CommsErrorStats.h"
#include "common/protocol/LinkStatus.h"
#include "common/protocol/OperationalStats.h"
#include "common/protocol/StationEntry.h"
#include "lib/include/vexa32mc_bsc.h"

namespace kova::protocol {
namespace {

// Building a string_view from a null pointer is undefined behaviour, so a missing label is turned
// into a visible text. It then shows up as an ordinary mismatch and the remaining checks still
// run.
std::string_view text(const char *s) {
    return s ? std::string_view(s) : std::string_view("(null)");
}

// The record is written by the C++ encoder and read back through the C accessors, so the two sides
// must agree on position, byte order and labels.
TEST(InstalledHeader, OperationalCountersAreReadLittleEndianAtTheirIndex) {
    OperationalStats stats;
    for (std::size_t i = 0; i < kOperationalCounterCount; ++i) {
        // Index 0 gives 0x1234 and index 1 gives 0x1335. Both bytes change at each step and differ
        // from each other, so a neighbouring or byte-swapped read is noticed.
        stats.counters[i] = static_cast<uint16_t>(0x0101 * i + 0x1234);
    }
    const auto data = encodeOperationalStats(stats);
    for (unsigned i = 0; i < VEXA_OPSTATS_COUNTERS; ++i) {
        EXPECT_EQ(vexa_opstats_counter(data.data(), i), stats.counters[i]) << i;
        EXPECT_EQ(text(vexa_opstats_label(i)), operationalStatsLabel(i)) << i;
    }
    // The C accessors take a plain number for the frame type; the cast holds only while that
    // numbering matches the values of FrameType.
    for (unsigned t = 0; t < VEXA_FRAME_TYPES; ++t) {
        EXPECT_EQ(vexa_opstats_sent(data.data(), t), stats.sent(static_cast<FrameType>(t)));
        EXPECT_EQ(vexa_opstats_received(data.data(), t),
                  stats.received(static_cast<FrameType>(t)));
    }
    // One past the last counter reads as 0 and has a null label. As 0 is also a possible count,
    // the value alone does not tell a caller that the index was out of range.
    EXPECT_EQ(vexa_opstats_counter(data.data(), VEXA_OPSTATS_COUNTERS), 0);
    EXPECT_EQ(vexa_opstats_label(VEXA_OPSTATS_COUNTERS), nullptr);
}

TEST(InstalledHeader, ErrorCountersAndLabels) {
    BscErrorStats stats;
    for (std::size_t i = 0; i < kBscErrorCounterCount; ++i) {
        // Counts down from 0xFF00 by threes, so the next value is 0xFEFD. With the top bit set, a
        // counter read as a signed number would not match.
        stats.counters[i] = static_cast<uint16_t>(0xFF00 - 3 * i);
    }
    const auto data = encodeBscErrorStats(stats);
    for (unsigned i = 0; i < VEXA_BSC_ERR_COUNTERS; ++i) {
        EXPECT_EQ(vexa_bsc_err_counter(data.data(), i), stats.counters[i]) << i;
        EXPECT_EQ(text(vexa_bsc_err_label(i)), kBscErrorLabels[i]);
    }
    EXPECT_EQ(vexa_bsc_err_label(VEXA_BSC_ERR_COUNTERS), nullptr);
    for (unsigned i = 0; i < VEXA_COMMS_ERR_COUNTERS; ++i) {
        EXPECT_EQ(text(vexa_comms_err_label(i)), kCommsErrorLabels[i]);
    }
    EXPECT_EQ(vexa_comms_err_label(VEXA_COMMS_ERR_COUNTERS), nullptr);
    for (unsigned i = 0; i < VEXA_LINK_STATUS_SIZE; ++i) {
        EXPECT_EQ(text(vexa_link_status_label(i)), kLinkStatusLabels[i]);
    }
}

// Runs through all 256 byte values. Where commandName has no result, the C look-up must return
// null and not a placeholder text, so its callers have to test the pointer before use.
TEST(InstalledHeader, CommandNamesForEveryCode) {
    for (unsigned code = 0; code < 256; ++code) {
        auto name = commandName(static_cast<uint8_t>(code));
        if (name) {
            EXPECT_EQ(text(vexa_command_name(code)), *name) << code;
        } else {
            EXPECT_EQ(vexa_command_name(code), nullptr) << code;
        }
    }
}

// Class and C functions work on the same bytes through raw(): a length set by the C side is read
// by the class, and a notify value set by the class is read by the C side. vexa_block_data must
// return the address of the block's own data area, not that of a copy.
TEST(InstalledHeader, BlockLengthAndStationEntries) {
    CommandBlock block;
    vexa_block_set_length(block.raw(), 0x0FA0);
    EXPECT_EQ(block.length(), 0x0FA0);
    block.setNotify(0xBEEF);
    EXPECT_EQ(vexa_block_notify(block.raw()), 0xBEEF);
    EXPECT_EQ(vexa_block_data(block.raw()), block.data().data());

    std::vector<StationEntry> entries(3);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].station = static_cast<uint8_t>(i + 1);
        entries[i].pollAddress = static_cast<uint8_t>(0x40 + i);
        entries[i].rxQueued = static_cast<uint8_t>(7 * i);
    }
    const auto data = encodeStationList(entries);
    const uint16_t length = static_cast<uint16_t>(data.size() + 5);  // a partial entry more
    // The five surplus bytes are too few for another entry, so the count is rounded down.
    ASSERT_EQ(vexa_station_count(length), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        // The VEXA_STATION_ constants are byte positions within one entry, so C code can index the
        // returned pointer with them directly.
        const uint8_t *entry = vexa_station_entry(data.data(), i);
        EXPECT_EQ(entry[VEXA_STATION_NUMBER], entries[i].station);
        EXPECT_EQ(entry[VEXA_STATION_POLL_ADDRESS], entries[i].pollAddress);
        EXPECT_EQ(entry[VEXA_STATION_RX_QUEUED], entries[i].rxQueued);
    }
}

}  // namespace
}  // namespace kova::protocol
