// Three cards on one multipoint line in machine time: card a is the control station, b and
// c are tributaries, and the control station's table also holds a station nobody answers
// for. Each scenario lists the change of every counter of both records on every card; a
// counter the table does not name must not change at all.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/protocol/Commands.h"
#include "common/protocol/ReturnCodes.h"
#include "common/protocol/StationEntry.h"
#include "sim/firmware/tests/FirmwareRig.h"

using namespace kova;
using namespace kova::protocol;
using kova::sim::testing::FirmwareRig;
using kova::sim::testing::Reply;
using kova::sim::testing::t380Machine;
using kova::sim::testing::testConfig;

namespace {

// Control units: b answers for poll 0xC1 / select 0x61, c for 0xC2 / 0x62, nobody for 0xC3.
// Every station is device 0x40.
constexpr uint8_t kDevice = 0x40;
// The numbers follow the order in which the constructor adds stations to card a, counted from 0.
// Each tributary has its own table, so station 1 on a is station 0 on c.
constexpr uint8_t kStationB = 0;  // numbers in the control station's table
constexpr uint8_t kStationC = 1;
constexpr uint8_t kSilent = 2;

// Counter changes, by index, of the two records.
struct Change {
    // Pairs of counter index and expected increase. The same index may appear twice; expectChanges
    // adds the amounts together.
    std::vector<std::pair<std::size_t, int>> operational;
    std::vector<std::pair<std::size_t, int>> bscErrors;
};

// Lets a table row name a sent frame by its type, so that it sits beside the plain counters given
// by opstat index.
std::pair<std::size_t, int> tx(FrameType type, int n) {
    return {sentCounterIndex(type), n};
}
std::pair<std::size_t, int> rx(FrameType type, int n) {
    return {receivedCounterIndex(type), n};
}

// Both records of one card at one moment. The counters run on through a test, so a scenario
// compares two of these instead of expecting absolute values.
struct Snapshot {
    OperationalStats operational;
    BscErrorStats bscErrors;
};

class MultipointLine : public ::testing::Test {
  protected:
    // Card a loads with automatic opening off and stays closed until a test sends kOpenLink, which
    // leaves time to fill its table and take a first snapshot. b and c get no open command in
    // these tests, so they must open by themselves.
    MultipointLine() : rig(t380Machine(3, false) + "[line.l1]\nends = a, b, c\n") {
        rig.load("a", config(false, false), "bscmp.310");
        rig.load("b", config(true, true), "bscmp.310");
        rig.load("c", config(true, true), "bscmp.310");
        // The reply header carries the number given to the new station. Checking it here ties the
        // constants above to the real tables; a changed order of adding would otherwise send later
        // reads and writes to the wrong station.
        EXPECT_EQ(addStation("b", 0xC1, 0x61).header.station, 0);
        EXPECT_EQ(addStation("c", 0xC2, 0x62).header.station, 0);
        EXPECT_EQ(addStation("a", 0xC1, 0x61).header.station, kStationB);
        EXPECT_EQ(addStation("a", 0xC2, 0x62).header.station, kStationC);
        // Only a knows this address. Its polls go unanswered, which is what drives the retry,
        // inactive and skipped-round behaviour in the scenarios.
        EXPECT_EQ(addStation("a", 0xC3, 0x63).header.station, kSilent);
    }

    // Short waits so that a silent station costs little time; a long pause between rounds
    // in which no text moved, so that each scenario sees a known number of rounds.
    static BscConfig config(bool secondary, bool autoOpen) {
        BscConfig c = testConfig(autoOpen);
        c.set(bscparam::kSecondaryStation, secondary ? 1 : 0);
        c.set(bscparam::kResponseTimer, 10);   // 100 ms
        // Timers count in units of 10 ms, so 500 is 5 s. The run lengths in the tests depend on
        // this value: shorten it and extra quiet rounds fall inside a scenario and shift nearly
        // every expected count.
        c.set(bscparam::kRestartTimer, 500);   // 5 s between quiet rounds
        c.set(bscparam::kFastPollRetries, 2);  // three polls in all
        // An inactive station sits out one round and is polled again in the next. The scenarios
        // therefore see the silent station in every second round.
        c.set(bscparam::kPriPollSkipsInactive, 1);
        return c;
    }

    // Returns the whole reply, because callers need different parts of it: the constructor checks
    // the station number, while the refusal test checks the return code.
    Reply addStation(const std::string &card, uint8_t poll, uint8_t select) {
        CommandHeader header;
        header.command = command::kAddStation;
        header.pollAddress = poll;
        header.selectAddress = select;
        header.deviceAddress = kDevice;
        return rig.command(card, header, {0x00, 0x00, 0x80});
    }

    // Uses EXPECT since a gtest ASSERT cannot stand in a function that returns a value. A failed
    // command is reported here, and callers check the list's size before they index it.
    std::vector<StationEntry> stations(const std::string &card) {
        Reply r = rig.command(card, command::kListStations);
        EXPECT_EQ(r.returnCode(), 0);
        return decodeStationList(r.data, r.header.length);
    }

    std::map<std::string, Snapshot> snapshot() {
        std::map<std::string, Snapshot> all;
        for (const char *card : {"a", "b", "c"}) {
            all[card] = Snapshot{rig.operational(card), rig.bscErrors(card)};
        }
        return all;
    }

    // Takes a fresh snapshot and compares it with the earlier one. Only cards named in changes are
    // checked, so a scenario has to list all three to cover the whole line.
    void expectChanges(const std::map<std::string, Snapshot> &before,
                       const std::map<std::string, Change> &changes) {
        std::map<std::string, Snapshot> after = snapshot();
        for (const auto &[card, change] : changes) {
            // Starting from zero is what makes an unnamed counter count as "must not change": its
            // expected difference stays 0 unless a row adds to it.
            std::vector<int> op(kOperationalCounterCount, 0);
            std::vector<int> err(kBscErrorCounterCount, 0);
            for (auto [index, n] : change.operational) {
                op[index] += n;
            }
            for (auto [index, n] : change.bscErrors) {
                err[index] += n;
            }
            for (std::size_t i = 0; i < op.size(); ++i) {
                // EXPECT lets the loop go on after a mismatch, so one run shows every counter that
                // is off, each with its card, index and label.
                EXPECT_EQ(
                    after[card].operational.counters[i] - before.at(card).operational.counters[i],
                    op[i])
                    << "card " << card << ", operational " << i << " " << operationalStatsLabel(i);
            }
            for (std::size_t i = 0; i < err.size(); ++i) {
                EXPECT_EQ(after[card].bscErrors.counters[i] - before.at(card).bscErrors.counters[i],
                          err[i])
                    << "card " << card << ", bsc error " << i << " " << kBscErrorLabels[i];
            }
        }
    }

    FirmwareRig rig;
};

TEST_F(MultipointLine, PollsSelectsAndCountsEveryFrame) {
    // 1. The first round: nothing to send. b and c answer EOT; the silent station is polled
    //    three times, goes inactive, and is left out of the next round.
    auto before = snapshot();
    // The snapshot comes first because opening the link sets off the first round, and its frames
    // have to fall between the two readings.
    ASSERT_EQ(rig.command("a", command::kOpenLink).returnCode(), 0);
    // Two seconds cover the three unanswered polls of 100 ms each but end before the 5 s pause
    // does, so exactly one round is counted.
    rig.run(2000);
    {
        SCOPED_TRACE("first round");
        // Five polls are one for b, one for c and three for the silent station, each with an EOT
        // before it. A tributary parses syncs of everything on the line: a's 10 frames plus the
        // other tributary's EOT make 11. Of the five polls it hears, four are for others and count
        // as unknown addresses.
        expectChanges(before, {{"a",
                                {{tx(FrameType::Eot, 5),
                                  tx(FrameType::Enq, 5),
                                  {opstat::kTotalPolls, 5},
                                  rx(FrameType::Eot, 2),
                                  {opstat::kReceivedFramesProcessed, 2},
                                  {opstat::kMessageSyncsParsed, 2}},
                                 {{bscerr::kUnknownDevicePolled, 3}}}},
                               {"b",
                                {{rx(FrameType::Eot, 2),
                                  rx(FrameType::Enq, 1),
                                  {opstat::kTotalPolls, 1},
                                  tx(FrameType::Eot, 1),
                                  {opstat::kReceivedFramesProcessed, 3},
                                  {opstat::kMessageSyncsParsed, 11}},
                                 {{bscerr::kUnknownPollSelectAddress, 4}}}},
                               {"c",
                                {{rx(FrameType::Eot, 2),
                                  rx(FrameType::Enq, 1),
                                  {opstat::kTotalPolls, 1},
                                  tx(FrameType::Eot, 1),
                                  {opstat::kReceivedFramesProcessed, 3},
                                  {opstat::kMessageSyncsParsed, 11}},
                                 {{bscerr::kUnknownPollSelectAddress, 4}}}}});
    }
    std::vector<StationEntry> list = stations("a");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[kStationB].flags, stationflags::kEnabled | stationflags::kActive);
    EXPECT_EQ(list[kStationC].flags, stationflags::kEnabled | stationflags::kActive);
    EXPECT_EQ(list[kSilent].flags, stationflags::kEnabled);
    // A write to an inactive station is refused at once, so no text is queued that would later
    // have to be discarded.
    EXPECT_EQ(rig.write("a", {0xC1}, 0, kSilent).returnCode(), returncode::kStationInactive);
    EXPECT_EQ(stations("b").at(0).flags, stationflags::kEnabled | stationflags::kActive);

    // 2. b has text: the next round brings it to a under b's station number (the silent
    //    station sits this round out); the round after it follows at once, since text moved,
    //    finds nothing, and polls the silent station three times again.
    before = snapshot();
    // Station 0 here is b's own number for itself. A tributary cannot start sending, so the text
    // waits until a polls b after the quiet pause.
    ASSERT_EQ(rig.write("b", {0xC2, 0xF1}, 0, 0).returnCode(), 0);
    // The pause that began in the first scenario ends within these 5 s, and the next one, started
    // after the second round, does not. That gives the two rounds counted below.
    rig.run(5000);
    {
        SCOPED_TRACE("text from a tributary");
        // Seven polls are two in the first round and five in the second. b parses 17 syncs: 15
        // frames from a (7 EOT, 7 ENQ, 1 ACK1) and c's two EOTs. c parses 18: the same 15, b's
        // text and b's two EOTs.
        expectChanges(before, {{"a",
                                {{tx(FrameType::Eot, 7),
                                  tx(FrameType::Enq, 7),
                                  {opstat::kTotalPolls, 7},
                                  tx(FrameType::Ack1, 1),
                                  rx(FrameType::Etx, 1),
                                  rx(FrameType::Eot, 4),
                                  {opstat::kReceivedFramesProcessed, 5},
                                  {opstat::kMessageSyncsParsed, 5}},
                                 {{bscerr::kUnknownDevicePolled, 3}}}},
                               {"b",
                                {{rx(FrameType::Enq, 2),
                                  {opstat::kTotalPolls, 2},
                                  rx(FrameType::Ack1, 1),
                                  rx(FrameType::Eot, 2),
                                  tx(FrameType::Etx, 1),
                                  tx(FrameType::Eot, 2),
                                  {opstat::kReceivedFramesProcessed, 5},
                                  {opstat::kMessageSyncsParsed, 17}},
                                 {{bscerr::kUnknownPollSelectAddress, 5}}}},
                               {"c",
                                {{rx(FrameType::Enq, 2),
                                  {opstat::kTotalPolls, 2},
                                  rx(FrameType::Eot, 2),
                                  tx(FrameType::Eot, 2),
                                  {opstat::kReceivedFramesProcessed, 4},
                                  {opstat::kMessageSyncsParsed, 18}},
                                 {{bscerr::kUnknownPollSelectAddress, 5}}}}});
    }
    // With 0xFF the read names no station, and the reply header tells whose text came back. The
    // second read below shows that the block is handed over only once.
    Reply fromB = rig.read("a", 0xFF);
    ASSERT_EQ(fromB.returnCode(), 0);
    EXPECT_EQ(fromB.header.station, kStationB);
    EXPECT_EQ(fromB.data, (std::vector<uint8_t>{0xC2, 0xF1}));
    EXPECT_EQ(rig.read("a", 0xFF).returnCode(), returncode::kNoTextAvailable);

    // 3. a has text for c: a round starts at once, c is selected and takes it (the silent
    //    station sits out); the round after it polls the silent station three times.
    before = snapshot();
    ASSERT_EQ(rig.write("a", {0xC1, 0xF1}, 0, kStationC).returnCode(), 0);
    rig.run(3000);
    {
        SCOPED_TRACE("text to a selected station");
        // Seven ENQs are six polls and one selection, and the eighth EOT ends the text to c. ACK0
        // answers the selection and ACK1 the first block. b parses 19 syncs: a's 16 frames and c's
        // ACK0, ACK1 and EOT.
        expectChanges(before, {{"a",
                                {{tx(FrameType::Eot, 8),
                                  tx(FrameType::Enq, 7),
                                  {opstat::kTotalPolls, 6},
                                  {opstat::kTotalSelects, 1},
                                  tx(FrameType::Etx, 1),
                                  rx(FrameType::Eot, 3),
                                  rx(FrameType::Ack0, 1),
                                  rx(FrameType::Ack1, 1),
                                  {opstat::kReceivedFramesProcessed, 5},
                                  {opstat::kMessageSyncsParsed, 5}},
                                 {{bscerr::kUnknownDevicePolled, 3}}}},
                               {"b",
                                {{rx(FrameType::Enq, 2),
                                  {opstat::kTotalPolls, 2},
                                  rx(FrameType::Eot, 2),
                                  tx(FrameType::Eot, 2),
                                  {opstat::kReceivedFramesProcessed, 4},
                                  {opstat::kMessageSyncsParsed, 19}},
                                 {{bscerr::kUnknownPollSelectAddress, 5}}}},
                               {"c",
                                {{rx(FrameType::Eot, 3),
                                  rx(FrameType::Enq, 2),
                                  rx(FrameType::Etx, 1),
                                  {opstat::kTotalPolls, 1},
                                  {opstat::kTotalSelects, 1},
                                  tx(FrameType::Ack0, 1),
                                  tx(FrameType::Ack1, 1),
                                  tx(FrameType::Eot, 1),
                                  {opstat::kReceivedFramesProcessed, 6},
                                  {opstat::kMessageSyncsParsed, 18}},
                                 {{bscerr::kUnknownPollSelectAddress, 5}}}}});
    }
    Reply toC = rig.read("c", 0);
    ASSERT_EQ(toC.returnCode(), 0);
    EXPECT_EQ(toC.header.station, 0);
    EXPECT_EQ(toC.data, (std::vector<uint8_t>{0xC1, 0xF1}));
    // b was on the line for the whole exchange, yet text sent to another station must not reach
    // its host.
    EXPECT_EQ(rig.read("b", 0).returnCode(), returncode::kNoTextAvailable);
}

}  // namespace

namespace {

// One general poll addresses a control unit, not a device, so a has to sort the returned blocks by
// the device named in each heading.
TEST_F(MultipointLine, GeneralPollBringsTextOfEveryDeviceUnderItsOwnStation) {
    // A second device behind b's control unit.
    CommandHeader header;
    header.command = command::kAddStation;
    header.pollAddress = 0xC1;
    header.selectAddress = 0x61;
    header.deviceAddress = 0x41;
    ASSERT_EQ(rig.command("b", header, {0x00, 0x00, 0x80}).header.station, 1);
    Reply added = rig.command("a", header, {0x00, 0x00, 0x80});
    ASSERT_EQ(added.returnCode(), 0);
    // Taken from the reply, since a's table already holds three stations and the number differs
    // from the 1 that b gave the same device.
    const uint8_t secondDevice = added.header.station;
    ASSERT_EQ(rig.command("a", command::kSetGenSpecPoll, {1}).returnCode(), 0);
    ASSERT_EQ(rig.command("a", command::kOpenLink).returnCode(), 0);
    rig.run(1000);
    // One general poll of b's control unit made both its devices active.
    std::vector<StationEntry> onB = stations("b");
    ASSERT_EQ(onB.size(), 2u);
    for (const StationEntry &e : onB) {
        EXPECT_EQ(e.flags, stationflags::kEnabled | stationflags::kActive) << int(e.station);
    }
    OperationalStats ops = rig.operational("a");
    EXPECT_GT(ops.counters[opstat::kTotalGeneralPolls], 0);
    // Equal counters mean that every poll was a general one; a single specific poll would raise
    // only the total.
    EXPECT_EQ(ops.counters[opstat::kTotalGeneralPolls], ops.counters[opstat::kTotalPolls]);

    // The second device's text is written first, while the reads below expect station B's block
    // first. The result thus follows the station, not the order of writing.
    ASSERT_EQ(rig.write("b", {0xC1, 0xF0}, 0, 1).returnCode(), 0);
    ASSERT_EQ(rig.write("b", {0xC1, 0xF1}, 0, 0).returnCode(), 0);
    // Longer than the 5 s quiet pause, because b's text can move only when a starts its next
    // round.
    rig.run(6000);
    std::vector<StationEntry> onA = stations("a");
    ASSERT_EQ(onA.size(), 4u);
    // The queue counts have to be checked before the reads, which take the blocks out. Indexing
    // the list by station number relies on it being in table order.
    EXPECT_EQ(onA[kStationB].rxQueued, 1);
    EXPECT_EQ(onA[secondDevice].rxQueued, 1);
    EXPECT_EQ(onA[kStationC].rxQueued, 0);
    EXPECT_EQ(onA[kStationB].rxQueueMax, 16);

    Reply first = rig.read("a", 0xFF);
    Reply second = rig.read("a", 0xFF);
    ASSERT_EQ(first.returnCode(), 0);
    ASSERT_EQ(second.returnCode(), 0);
    EXPECT_EQ(first.header.station, kStationB);
    EXPECT_EQ(first.data, (std::vector<uint8_t>{0xC1, 0xF1}));
    EXPECT_EQ(second.header.station, secondDevice);
    EXPECT_EQ(second.data, (std::vector<uint8_t>{0xC1, 0xF0}));
    BscErrorStats errors = rig.bscErrors("a");
    // Both blocks must be accepted by their headings without being counted as a wrong control unit
    // or an unknown device.
    EXPECT_EQ(errors.counters[bscerr::kAddressMismatch], 0);
    EXPECT_EQ(errors.counters[bscerr::kUnknownEmbeddedDevice], 0);
}

// Covers the refusals of the add command first, then the order in which read and write check the
// link and the station number.
TEST_F(MultipointLine, StationTableRefusesDuplicatesUnsendableAddressesAndUnknownStations) {
    EXPECT_EQ(addStation("a", 0xC1, 0x61).returnCode(), returncode::kStationExists);
    EXPECT_EQ(addStation("a", 0x2D, 0x61).returnCode(), 0x08);  // EBCDIC ENQ as poll address
    CommandHeader header;
    header.command = command::kAddStation;
    header.pollAddress = 0xD0;
    header.selectAddress = 0xD1;
    // Fills the places left after the constructor's three. Every add must succeed, which also
    // proves that the two refused ones above took up no place.
    for (uint8_t device = 0; device < kMaxStations - 3; ++device) {
        header.deviceAddress = static_cast<uint8_t>(0x81 + device);
        ASSERT_EQ(rig.command("a", header, {0x00, 0x00, 0x80}).returnCode(), 0) << int(device);
    }
    // A device address not used before, so that the refusal comes from the full table and not from
    // a duplicate.
    header.deviceAddress = 0xF9;
    EXPECT_EQ(rig.command("a", header, {0x00, 0x00, 0x80}).returnCode(),
              returncode::kStationTableFull);
    // The closed link is reported before the station number is looked at: the same read gives
    // kInvalidStation once the link is open.
    EXPECT_EQ(rig.read("a", 40).returnCode(), returncode::kDeviceClosed);  // a is not open yet
    ASSERT_EQ(rig.command("a", command::kOpenLink).returnCode(), 0);
    EXPECT_EQ(rig.read("a", 40).returnCode(), returncode::kInvalidStation);
    EXPECT_EQ(rig.write("a", {0xC1}, 0, 40).returnCode(), returncode::kInvalidStation);
    // A station that is in the table but has nothing queued gets a different code from one that
    // does not exist, so a host can tell waiting from a wrong number.
    EXPECT_EQ(rig.read("a", kStationB).returnCode(), returncode::kNoTextAvailable);
}

}  // namespace
