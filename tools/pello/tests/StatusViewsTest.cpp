/*
 * Checks the status views by what they show after polls against scripted card replies. A test
 * opens a view, queues a reply made of a return code and data bytes, runs monitor.pollViews() and
 * compares the view's values() with the expected strings. cards.sent records the commands that
 * went out, and cards.onReply edits the block as a reply comes in. A reply has to be queued before
 * the poll that is to use it.
 */
#include <gtest/gtest.h>

#include "common/protocol/Commands.h"
#include "common/protocol/LinkStatus.h"
#include "common/protocol/StationEntry.h"
#include "tools/pello/tests/MonitorFixture.h"

namespace kova::pello {
namespace {

namespace command = protocol::command;
using testing::MonitorFixture;
using testing::Reply;

std::vector<uint8_t> stations(std::initializer_list<protocol::StationEntry> entries) {
    return protocol::encodeStationList(std::vector<protocol::StationEntry>(entries));
}

using StatusViewsTest = MonitorFixture;

TEST_F(StatusViewsTest, LinkStatusShowsSixBytesAndKeepsTheBlocksOtherFields) {
    View &view = open(viewid::kLinkStatus);
    EXPECT_EQ(view.values(), (std::vector<std::string>{"?", "0", "0", "?", "?", "?"}));
    // The poll sets its own command but leaves the station byte alone, so this 5 must still be in
    // the block that is sent.
    monitor.block().setStation(5);
    cards.replies.push_back(Reply{0, {3, 250, 4, 1, 0, 1}});
    monitor.pollViews();
    EXPECT_EQ(cards.sent[0].command(), command::kLinkStatus);
    EXPECT_EQ(cards.sent[0].station(), 5);  // not cleared
    EXPECT_EQ(view.values(), (std::vector<std::string>{"3", "250", "4", "1", "0", "1"}));
    // A nonzero return code marks a failed reply, so its nines must not replace the values already
    // shown.
    cards.replies.push_back(Reply{0x0A, {9, 9, 9, 9, 9, 9}});
    monitor.pollViews();
    EXPECT_EQ(view.values()[0], "3");
}

TEST_F(StatusViewsTest, ModemStatusShowsDcdAndCtsWhenTheByteChanges) {
    View &view = open(viewid::kModemStatus);
    EXPECT_EQ(view.values(), (std::vector<std::string>{"?", "?"}));
    // 0x28 has bits 3 and 5 set and both signals read High; 0x08 further down keeps only bit 3,
    // which leaves DCD High and CTS Low.
    cards.replies.push_back(Reply{0, {0x28}});
    monitor.pollViews();
    EXPECT_EQ(view.values(), (std::vector<std::string>{"High", "High"}));
    // An equal revision after the second 0x28 shows that an unchanged byte causes no redraw.
    const uint32_t drawn = view.revision();
    cards.replies.push_back(Reply{0, {0x28}});
    monitor.pollViews();
    EXPECT_EQ(view.revision(), drawn);
    cards.replies.push_back(Reply{0, {0x08}});
    monitor.pollViews();
    EXPECT_EQ(view.values(), (std::vector<std::string>{"High", "Low"}));
    cards.replies.push_back(Reply{0x0A, {0x00}});
    monitor.pollViews();
    EXPECT_EQ(view.values(), (std::vector<std::string>{"High", "Low"}));
    // Reopened, the same byte is shown again.
    monitor.closeView(viewid::kModemStatus);
    // The last good byte before closing was also 0x08; if it were still remembered, the update
    // would be skipped and the question marks would stay.
    View &again = open(viewid::kModemStatus);
    cards.replies.push_back(Reply{0, {0x08}});
    monitor.pollViews();
    EXPECT_EQ(again.values(), (std::vector<std::string>{"High", "Low"}));
}

TEST_F(StatusViewsTest, ThreeStationsAreSortedAndAnEmptyReplyClearsTheList) {
    auto &view = static_cast<StationListView &>(open(viewid::kStationList));
    EXPECT_TRUE(view.values().empty());
    // Entries go in as 12, 02, 0A and must come out sorted by station number. In each, the sixth
    // byte is the row's last column, followed by the two queue limits and the two queue counts: 3,
    // 20, 30, 5, 6 is shown as 5/20, 6/30 and 3.
    cards.replies.push_back(Reply{0, stations({{0x12, 0x81, 0xC1, 0x61, 0x40, 3, 20, 30, 5, 6},
                                               {0x02, 0x00, 0xC2, 0x62, 0x41, 0, 8, 9, 0, 1},
                                               {0x0A, 0x80, 0xC3, 0x63, 0x42, 255, 1, 2, 0, 0}})});
    monitor.pollViews();
    EXPECT_EQ(cards.sent[0].command(), command::kListStations);
    EXPECT_EQ(view.values(), (std::vector<std::string>{
                                 "02 C2 62 41 00 Disabled Inactive     0/  8   1/  9     0",
                                 "0A C3 63 42 80 Enabled  Inactive     0/  1   0/  2   255",
                                 "12 C1 61 40 81 Enabled  Active       5/ 20   6/ 30     3",
                             }));
    // The queue columns line up under their heads in the fixed-pitch font.
    EXPECT_EQ(kStationListHeading.find("TXQ/MAX"), view.values()[0].find('/') - 3);
    // rfind takes the row's second slash, the one of the receive queue; the count before it is
    // three characters wide, like RXQ in the heading.
    EXPECT_EQ(kStationListHeading.find("RXQ/MAX"), view.values()[0].rfind('/') - 3);
    cards.replies.push_back(Reply{0, {}});
    monitor.pollViews();
    EXPECT_TRUE(view.values().empty());
}

TEST_F(StatusViewsTest, StationStatusTextFromBitsSevenAndZero) {
    EXPECT_EQ(stationStatusText(0x81), "Enabled  Active   ");
    EXPECT_EQ(stationStatusText(0x00), "Disabled Inactive ");
    // 0x7E sets every bit except 7 and 0, so it must read the same as 0x00.
    EXPECT_EQ(stationStatusText(0x7E), "Disabled Inactive ");
    EXPECT_EQ(stationStatusText(0x01), "Disabled Active   ");
}

TEST_F(StatusViewsTest, AStationReplyIsReadAsWholeEntries) {
    auto &view = static_cast<StationListView &>(open(viewid::kStationList));
    std::vector<uint8_t> data = stations({{1, 0x80, 2, 3, 4, 0, 0, 0, 0, 0}});
    // An entry takes ten bytes: 19 hold one whole entry and nine bytes of the next, which must not
    // become a row.
    data.resize(19, 0x33);  // a second, unfinished entry
    cards.replies.push_back(Reply{0, data});
    monitor.pollViews();
    EXPECT_EQ(view.values().size(), 1u);
}

TEST_F(StatusViewsTest, APausedStationListSendsNothingAndReopeningUpdatesAgain) {
    auto &view = static_cast<StationListView &>(open(viewid::kStationList));
    EXPECT_STREQ(view.pauseButtonText(), "Pause");
    view.togglePause();
    EXPECT_STREQ(view.pauseButtonText(), "Continue");
    monitor.pollViews();
    EXPECT_TRUE(cards.sent.empty());
    monitor.closeView(viewid::kStationList);
    // A pause must not outlast the view, so the reopened one sends its command at the next poll.
    auto &again = static_cast<StationListView &>(open(viewid::kStationList));
    EXPECT_FALSE(again.paused());
    monitor.pollViews();
    EXPECT_EQ(cards.sent.size(), 1u);
}

TEST_F(StatusViewsTest, NotifyStaysEmptyUntilAReplyCarriesANonzeroNotify) {
    auto &meter = static_cast<PollingMeterView &>(open(viewid::kPollingMeter));
    // The meter sends no command of its own; this second view supplies the exchanges whose replies
    // carry the notify values.
    open(viewid::kLinkStatus);
    monitor.pollViews();
    EXPECT_EQ(meter.values(), (std::vector<std::string>{"", ""}));
    cards.onReply = [](protocol::CommandBlock &b) {
        b.setNotify(0x1A2);
        b.setNotifyExtended(0x7);
    };
    monitor.pollViews();
    EXPECT_EQ(meter.values(), (std::vector<std::string>{"0x01A2", "0x07"}));
    // A zero notify leaves the values of the earlier reply on show.
    cards.onReply = [](protocol::CommandBlock &b) { b.setNotify(0); };
    monitor.pollViews();
    EXPECT_EQ(meter.values(), (std::vector<std::string>{"0x01A2", "0x07"}));
    // A FLUSH goes through the same routine.
    monitor.openView(viewid::kOperationalStats);
    cards.onReply = [](protocol::CommandBlock &b) { b.setNotify(0xFFFF); };
    monitor.views().find(viewid::kOperationalStats)->flush(monitor);
    EXPECT_EQ(meter.values()[0], "0xFFFF");
}

TEST_F(StatusViewsTest, TheMeterBlinksAtEachTickUnlessMinimisedAndSendsNothing) {
    auto &meter = static_cast<PollingMeterView &>(open(viewid::kPollingMeter));
    monitor.pollViews();
    EXPECT_TRUE(meter.indicator());
    monitor.pollViews();
    EXPECT_FALSE(meter.indicator());
    meter.setMinimized(true);
    // A blink here would turn the indicator back on. The count of 1 covers this pollNow() only,
    // not the two pollViews() calls before it.
    monitor.engine().pollNow();
    EXPECT_FALSE(meter.indicator());
    EXPECT_EQ(monitor.engine().polls(), 1u);
    EXPECT_TRUE(cards.sent.empty());
}

}  // namespace
}  // namespace kova::pello
