/*
 * Feeds prepared replies to the fake cards and checks what the record views make of them. A test
 * opens a view, queues a Reply and calls pollViews; the view sends its read command and decodes
 * the answer into its values, or keeps the old values if the command failed. Reads and flushes go
 * through the monitor's one command block, so what an earlier command left in it matters to the
 * next.
 */
#include <gtest/gtest.h>

#include "common/protocol/BscErrorStats.h"
#include "common/protocol/Commands.h"
#include "common/protocol/CommsErrorStats.h"
#include "common/protocol/OperationalStats.h"
#include "tools/pello/tests/MonitorFixture.h"

namespace kova::pello {
namespace {

namespace command = protocol::command;
using testing::MonitorFixture;
using testing::Reply;

// Fills only the first and the last of the 42 counters, so a record decoded at shifted places or
// cut short shows up at one end or the other.
std::vector<uint8_t> opStatsData(uint16_t first, uint16_t last) {
    protocol::OperationalStats stats;
    stats.counters[0] = first;
    stats.counters[41] = last;
    const auto bytes = protocol::encodeOperationalStats(stats);
    return {bytes.begin(), bytes.end()};
}

using RecordViewsTest = MonitorFixture;

TEST_F(RecordViewsTest, OperationalStatisticsShowEveryCounterAndClearTheBlockFirst) {
    View &view = open(viewid::kOperationalStats);
    EXPECT_EQ(view.values(), std::vector<std::string>(42, "0"));
    monitor.block().setStation(9);  // left by an earlier command: the read clears it
    cards.replies.push_back(Reply{0, opStatsData(65535, 7)});
    monitor.pollViews();
    ASSERT_EQ(cards.sent.size(), 1u);
    EXPECT_EQ(cards.sent[0].command(), command::kReadOperationalStats);
    EXPECT_EQ(cards.sent[0].station(), 0);
    // Card 2 comes from the "-2" the fixture passes to start.
    EXPECT_EQ(cards.sentTo[0], 2);
    EXPECT_EQ(view.values()[0], "65535");
    EXPECT_EQ(view.values()[41], "7");
    EXPECT_EQ(view.values()[1], "0");
}

TEST_F(RecordViewsTest, AnIdenticalReplyIsNotRedrawnAndAFailedOneKeepsTheValues) {
    View &view = open(viewid::kOperationalStats);
    cards.replies.push_back(Reply{0, opStatsData(5, 0)});
    monitor.pollViews();
    // The revision stands for redrawing: an identical reply must leave it unchanged, not just
    // leave the same values.
    const uint32_t drawn = view.revision();
    cards.replies.push_back(Reply{0, opStatsData(5, 0)});
    monitor.pollViews();
    EXPECT_EQ(view.revision(), drawn);
    for (uint8_t rc : {uint8_t{0x0A}, uint8_t{0x05}}) {
        // The failed replies carry different data, 99, so the test would notice if a view decoded
        // a reply without looking at its return code.
        cards.replies.push_back(Reply{rc, opStatsData(99, 99)});
        monitor.pollViews();
        EXPECT_EQ(view.revision(), drawn);
        EXPECT_EQ(view.values()[0], "5");
    }
}

TEST_F(RecordViewsTest, ReopeningAViewShowsTheFirstReplyEvenWhenItIsTheLastOneShown) {
    open(viewid::kOperationalStats);
    cards.replies.push_back(Reply{0, opStatsData(3, 0)});
    monitor.pollViews();
    monitor.closeView(viewid::kOperationalStats);
    View &again = open(viewid::kOperationalStats);
    EXPECT_EQ(again.values()[0], "0");
    // This is the same reply the closed view showed last. The new view still shows "0", so the
    // check for an unchanged reply must not go by what the closed view had received.
    cards.replies.push_back(Reply{0, opStatsData(3, 0)});
    monitor.pollViews();
    EXPECT_EQ(again.values()[0], "3");
}

TEST_F(RecordViewsTest, FlushIsSentWithTheBlockAsItIsAndShownOnlyAtTheNextTick) {
    View &view = open(viewid::kOperationalStats);
    ASSERT_TRUE(view.hasFlush());
    cards.replies.push_back(Reply{0, opStatsData(40, 0)});
    monitor.pollViews();
    view.flush(monitor);
    const protocol::CommandBlock &flush = cards.sent.back();
    EXPECT_EQ(flush.command(), command::kFlushOperationalStats);
    // The length is 0 although the old bytes remain in the block. The first of them is 40 because
    // counters are encoded low byte first.
    EXPECT_EQ(flush.length(), 0);
    EXPECT_EQ(flush.data()[0], 40);  // the data of the previous reply is still there
    EXPECT_EQ(view.values()[0], "40");
    cards.replies.push_back(Reply{0, opStatsData(0, 0)});
    monitor.pollViews();
    EXPECT_EQ(view.values()[0], "0");
}

TEST_F(RecordViewsTest, BothProtocolErrorViewsReadTheSameRecordAndShowTheirOwnGroup) {
    View &p2p = open(viewid::kProtocolErrors);
    View &mp = open(viewid::kMultipointProtocolErrors);
    protocol::BscErrorStats stats;
    for (std::size_t i = 0; i < protocol::kBscErrorCounterCount; ++i) {
        // Each counter carries its own index, so a shown value tells where it was read: 100 to 115
        // are the sixteen of the first view, and 116 is where the other view's seven begin. Index
        // 22, the last of those, gets the largest 16-bit value instead.
        stats.counters[i] = static_cast<uint16_t>(100 + i);
    }
    stats.counters[22] = 65535;
    const auto bytes = protocol::encodeBscErrorStats(stats);
    // One reply for each view: they read the same record, but each sends a command of its own.
    cards.replies.push_back(Reply{0, {bytes.begin(), bytes.end()}});
    cards.replies.push_back(Reply{0, {bytes.begin(), bytes.end()}});
    monitor.pollViews();
    EXPECT_EQ(commandsSent(),
              (std::vector<uint8_t>{command::kReadBscErrStats, command::kReadBscErrStats}));
    ASSERT_EQ(p2p.values().size(), 16u);
    ASSERT_EQ(mp.values().size(), 7u);
    EXPECT_EQ(p2p.values()[0], "100");
    EXPECT_EQ(p2p.values()[15], "115");
    EXPECT_EQ(mp.values()[0], "116");
    EXPECT_EQ(mp.values()[6], "65535");
    p2p.flush(monitor);
    mp.flush(monitor);
    EXPECT_EQ(cards.sent[2].command(), command::kFlushBscErrStats);
    EXPECT_EQ(cards.sent[3].command(), command::kFlushBscErrStats);
}

TEST_F(RecordViewsTest, CommErrorsShowTheFirstEightBytesAndAShortReplyReadsZeros) {
    View &view = open(viewid::kCommErrors);
    cards.replies.push_back(Reply{0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}});
    monitor.pollViews();
    EXPECT_EQ(view.values(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
    // Only one byte arrives this time. The other seven must read as zero and not keep the 2 to 8
    // of the reply before.
    cards.replies.push_back(Reply{0, {200}});
    monitor.pollViews();
    EXPECT_EQ(view.values(), (std::vector<std::string>{"200", "0", "0", "0", "0", "0", "0", "0"}));
    view.flush(monitor);
    EXPECT_EQ(cards.sent.back().command(), command::kFlushCommsErrStats);
}

TEST_F(RecordViewsTest, AReplyLongerThanTheRecordIsReadAtItsFixedPlaces) {
    View &view = open(viewid::kOperationalStats);
    std::vector<uint8_t> data = opStatsData(1, 2);
    // The filler is not zero, so a counter taken from the added part would show 61166 (0xEEEE)
    // instead of 2.
    data.resize(4000, 0xEE);
    cards.replies.push_back(Reply{0, data});
    monitor.pollViews();
    EXPECT_EQ(view.values()[0], "1");
    EXPECT_EQ(view.values()[41], "2");
}

}  // namespace
}  // namespace kova::pello
