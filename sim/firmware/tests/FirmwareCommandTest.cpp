// The firmware's mailbox commands on one card, seen only through the mailbox bytes.
#include <gtest/gtest.h>

#include "common/protocol/Commands.h"
#include "common/protocol/LinkStatus.h"
#include "common/protocol/ModemSignals.h"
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

// One card on no line, loaded and started.
struct OneCard {
    // testConfig(false) leaves the link closed after the start, so a test that needs it open opens
    // it itself; testConfig(true) has it open already. With no other end there is no carrier and
    // nobody to answer a bid.
    explicit OneCard(BscConfig config = testConfig(false), const std::string &image = "bsc.310")
        : rig(t380Machine(1, false)) {
        rig.load("a", config, image);
    }
    // A command of its own, so its reply also carries and clears whatever notify events are
    // pending.
    LinkStatus status() { return decodeLinkStatus(rig.command("a", command::kLinkStatus).data); }
    uint8_t modem() { return rig.command("a", command::kReadModemStatus).data.at(0); }
    Reply addStation(uint8_t poll, uint8_t select, uint8_t device) {
        CommandHeader header;
        header.command = command::kAddStation;
        header.pollAddress = poll;
        header.selectAddress = select;
        header.deviceAddress = device;
        return rig.command("a", header, {0x00, 0x00, 0x80});
    }
    FirmwareRig rig;
};

}  // namespace

TEST(SimFirmwareCommands, StartsReadyAndAnswersItsVersion) {
    OneCard t;
    Reply version = t.rig.command("a", command::kReadCodeVersion);
    EXPECT_EQ(version.flag, 0);
    EXPECT_EQ(version.returnCode(), 0);
    EXPECT_EQ(std::string(version.data.begin(), version.data.end()),
              "BSC V2 2.41.0 T310 point-to-point");
    EXPECT_EQ(version.header.command, command::kReadCodeVersion);
}

TEST(SimFirmwareCommands, OpenAndCloseAnswerWhetherTheyChangedTheLink) {
    OneCard t;
    // Pins only that the command was refused, not with which code. The two excluded codes would be
    // another kind of failure and must not pass as a refusal.
    auto isRefusal = [](uint8_t code) {
        return code != 0 && code != returncode::kBlockTooLong &&
               code != returncode::kHardwareTimeout;
    };
    // The sequence runs closed, open, closed. A read tells the two states apart even with nothing
    // received: kDeviceClosed while closed, kNoTextAvailable while open.
    EXPECT_EQ(t.status().internalState, 0);
    EXPECT_EQ(t.status().receiverHalted, 1);
    EXPECT_EQ(t.rig.read("a").returnCode(), returncode::kDeviceClosed);
    EXPECT_EQ(t.rig.write("a", {0xC1}, 0).returnCode(), returncode::kDeviceClosed);
    EXPECT_TRUE(isRefusal(t.rig.command("a", command::kCloseLink).returnCode()));
    EXPECT_EQ(t.rig.command("a", command::kOpenLink).returnCode(), 0);
    EXPECT_EQ(t.status().internalState, 1);
    EXPECT_EQ(t.status().receiverHalted, 0);
    EXPECT_TRUE(isRefusal(t.rig.command("a", command::kOpenLink).returnCode()));
    EXPECT_EQ(t.rig.read("a").returnCode(), returncode::kNoTextAvailable);
    EXPECT_EQ(t.rig.command("a", command::kCloseLink).returnCode(), 0);
    EXPECT_EQ(t.rig.read("a").returnCode(), returncode::kDeviceClosed);

    OneCard autoOpen(testConfig(true));
    EXPECT_TRUE(isRefusal(autoOpen.rig.command("a", command::kOpenLink).returnCode()));
}

TEST(SimFirmwareCommands, WriteRefusesTextTooLongOnceFormatted) {
    BscConfig config = testConfig(false);
    config.set(bscparam::kMaxDataFrameSize, 10);
    OneCard t(config);
    ASSERT_EQ(t.rig.command("a", command::kOpenLink).returnCode(), 0);
    struct Case {
        const char *what;
        std::vector<uint8_t> text;
        uint8_t flags;
        uint8_t expected;
    };
    // The limit of 10 applies to the text as formatted for the line, where a transparent 0x10
    // counts twice: ten bytes with one of them become 11 and are refused, nine become 10 and just
    // fit. The last case is short enough and fails on its content, so it expects another code.
    const Case cases[] = {
        {"ten normal bytes", std::vector<uint8_t>(10, 0xC1), 0, 0},
        {"eleven normal bytes", std::vector<uint8_t>(11, 0xC1), 0, returncode::kTextTooLong},
        {"ten transparent bytes, one DLE doubled",
         {0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         bscflags::kTransparent,
         returncode::kTextTooLong},
        {"nine transparent bytes, one DLE doubled",
         {0x10, 1, 2, 3, 4, 5, 6, 7, 8},
         bscflags::kTransparent,
         0},
        {"normal text holding ETX", {0xC1, 0x03}, 0, 0x08},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(t.rig.write("a", c.text, c.flags).returnCode(), c.expected);
    }
}

TEST(SimFirmwareCommands, WriteAnswersBuffersFullWhenTheQueueIsFull) {
    OneCard t;
    ASSERT_EQ(t.rig.command("a", command::kOpenLink).returnCode(), 0);
    // The transmit queue takes 16 blocks. No time is run between the writes and nobody would
    // acknowledge a block, so none leaves the queue and the seventeenth write meets it full.
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(t.rig.write("a", {0xC1}, 0).returnCode(), 0) << i;
    }
    LinkStatus full = t.status();
    EXPECT_EQ(full.framesQueuedForTransmission, 16);
    EXPECT_EQ(full.transmitBufferFree, 0);
    EXPECT_EQ(t.rig.write("a", {0xC1}, 0).returnCode(), returncode::kTransmitBuffersFull);
    EXPECT_EQ(t.status().internalState, 2);  // bidding into a line with nobody on it

    // The second reply byte counts the blocks dropped, here all 16, although the link is already
    // bidding for the first of them.
    Reply flushed = t.rig.command("a", command::kFlushBscTextBuffers, {0x02});
    EXPECT_EQ(flushed.returnCode(), 0);
    ASSERT_EQ(flushed.data.size(), 2u);
    EXPECT_EQ(flushed.data[1], 16);
    EXPECT_EQ(t.status().transmitBufferFree, 1);
}

TEST(SimFirmwareCommands, OnlyStationZeroCarriesTextPointToPoint) {
    OneCard t;
    ASSERT_EQ(t.rig.command("a", command::kOpenLink).returnCode(), 0);
    // Puts station 1 in the table, so the loop covers a station that exists as well as two that do
    // not. Being listed is not enough to carry text on this line.
    ASSERT_EQ(t.addStation(0x40, 0x60, 0x7F).returnCode(), 0);
    for (uint8_t station : {1, 5, 0xFF}) {
        SCOPED_TRACE(station);
        Reply read = t.rig.read("a", station);
        EXPECT_EQ(read.returnCode(), returncode::kInvalidStation);
        EXPECT_EQ(read.header.station, station);
        EXPECT_EQ(t.rig.write("a", {0xC1}, 0, station).returnCode(), returncode::kInvalidStation);
    }
}

TEST(SimFirmwareCommands, MultipointStationsAreKnownButNeverActive) {
    OneCard t(testConfig(false), "bscmp.310");
    ASSERT_EQ(t.rig.command("a", command::kOpenLink).returnCode(), 0);
    // The multipoint image has no fixed peer, so the list is empty and the first station added
    // gets number 0, where a point-to-point table would give 1.
    EXPECT_EQ(t.rig.command("a", command::kListStations).data.size(), 0u);
    Reply added = t.addStation(0x40, 0x60, 0x7F);
    ASSERT_EQ(added.returnCode(), 0);
    EXPECT_EQ(added.header.station, 0);
    // A known station that is not active refuses the write but lets the read through to an empty
    // queue; a write to an unknown number fails as invalid.
    EXPECT_EQ(t.rig.write("a", {0xC1}, 0, 0).returnCode(), returncode::kStationInactive);
    EXPECT_EQ(t.rig.read("a", 0).returnCode(), returncode::kNoTextAvailable);
    EXPECT_EQ(t.rig.write("a", {0xC1}, 0, 1).returnCode(), returncode::kInvalidStation);
}

TEST(SimFirmwareCommands, StationsAreAddedListedAndLimited) {
    OneCard t;
    Reply first = t.addStation(0x40, 0x60, 0x7F);
    ASSERT_EQ(first.returnCode(), 0);
    EXPECT_EQ(first.header.station, 1);  // station 0 is the other end of the line
    EXPECT_EQ(t.addStation(0x40, 0x60, 0x7F).returnCode(), returncode::kStationExists);
    EXPECT_EQ(t.addStation(0x00, 0x00, 0x00).returnCode(), returncode::kStationExists);

    Reply list = t.rig.command("a", command::kListStations);
    ASSERT_EQ(list.returnCode(), 0);
    std::vector<StationEntry> entries = decodeStationList(list.data, list.header.length);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].station, 0);
    EXPECT_EQ(entries[0].flags, stationflags::kEnabled);  // no carrier: not active
    EXPECT_EQ(entries[0].txQueueMax, 16);
    EXPECT_EQ(entries[1], (StationEntry{1, stationflags::kEnabled, 0x40, 0x60, 0x7F}));

    // Numbers 0 and 1 are taken, so 30 more stations, 2 to 31, fill the table at 32. Using the
    // number for all three addresses keeps each one distinct from the others and from the first
    // two.
    for (uint8_t i = 2; i < kMaxStations; ++i) {
        ASSERT_EQ(t.addStation(i, i, i).returnCode(), 0) << int(i);
    }
    EXPECT_EQ(t.addStation(0x50, 0x51, 0x52).returnCode(), returncode::kStationTableFull);
    EXPECT_EQ(t.rig.command("a", command::kListStations).header.length, 10 * kMaxStations);

    CommandHeader remove;
    remove.command = command::kDeleteStation;
    // Deleting the same number twice shows the second call finding nothing. Station 0 answers with
    // the same code although it exists, because the peer cannot be deleted.
    remove.station = 1;
    EXPECT_EQ(t.rig.command("a", remove).returnCode(), 0);
    EXPECT_EQ(t.rig.command("a", remove).returnCode(), returncode::kInvalidStation);
    remove.station = 0;
    EXPECT_EQ(t.rig.command("a", remove).returnCode(), returncode::kInvalidStation);
    EXPECT_EQ(t.addStation(0x50, 0x51, 0x52).header.station, 1);  // the lowest free number
    EXPECT_EQ(t.rig.command("a", command::kDeleteAllStations).returnCode(), 0);
    EXPECT_EQ(t.rig.command("a", command::kListStations).header.length, 10);
}

TEST(SimFirmwareCommands, ModemSignalsFollowTheControlByte) {
    OneCard t;
    EXPECT_EQ(t.modem(), modemcontrol::kDtr | modemcontrol::kRts | modemstatus::kCts);
    struct Case {
        uint8_t control;
        bool cts;
    };
    // CTS follows bit 0x02 alone: 0x01 leaves it off and 0x02 raises it without the other bit. The
    // low two bits of the status read back the control byte as it was set.
    for (Case c : {Case{0x00, false}, Case{0x01, false}, Case{0x02, true}, Case{0x03, true}}) {
        SCOPED_TRACE(int(c.control));
        ASSERT_EQ(t.rig.command("a", command::kSetModemStatus, {c.control}).returnCode(), 0);
        uint8_t status = t.modem();
        EXPECT_EQ(decodeModemStatus(status), (ModemStatus{false, c.cts}));
        EXPECT_EQ(status & 0x03, c.control);
    }
    EXPECT_NE(t.rig.command("a", command::kSetModemStatus).returnCode(), 0);
}

TEST(SimFirmwareCommands, SwitchedCtsRisesAfterTheWaitTimer) {
    BscConfig config = testConfig(false);
    config.set(bscparam::kSwitchedCtsRts, 1);
    config.set(bscparam::kWaitCtsTimer, 20);  // 200 ms
    OneCard t(config);
    // With switched CTS the card starts with both RTS and CTS off, so the wait below begins when
    // the command turns RTS on.
    EXPECT_EQ(t.modem() & (modemcontrol::kRts | modemstatus::kCts), 0);
    ASSERT_EQ(t.rig.command("a", command::kSetModemStatus, {0x03}).returnCode(), 0);
    // The timer counts in steps of 10 ms. CTS must still be off at 199 ms and on at 200, which
    // pins the exact moment.
    t.rig.run(199);
    EXPECT_EQ(t.modem() & modemstatus::kCts, 0);
    t.rig.run(1);
    EXPECT_NE(t.modem() & modemstatus::kCts, 0);
    ASSERT_EQ(t.rig.command("a", command::kSetModemStatus, {0x01}).returnCode(), 0);
    EXPECT_EQ(t.modem() & modemstatus::kCts, 0);
}

TEST(SimFirmwareCommands, CarrierComesFromTheCardAtTheOtherEnd) {
    FirmwareRig rig(t380Machine(2, true));
    rig.load("a", testConfig(true));
    // Drops the reply's notify word, so a check of that word has to send the command itself, as is
    // done for the drop below.
    auto dcd = [&] {
        return (rig.command("a", command::kReadModemStatus).data.at(0) & modemstatus::kDcd) != 0;
    };
    EXPECT_FALSE(dcd());  // b has not started
    rig.load("b", testConfig(true));
    EXPECT_TRUE(dcd());
    ASSERT_EQ(rig.command("b", command::kSetModemStatus, {0x02}).returnCode(), 0);  // DTR off
    Reply dropped = rig.command("a", command::kReadModemStatus);
    EXPECT_EQ(dropped.data.at(0) & modemstatus::kDcd, 0);
    EXPECT_NE(dropped.header.notify & 0x0010, 0);  // the modem change, reported once
    EXPECT_EQ(rig.command("a", command::kLinkStatus).header.notify, 0);
    ASSERT_EQ(rig.command("b", command::kSetModemStatus, {0x03}).returnCode(), 0);
    EXPECT_TRUE(dcd());
    rig.halt("b");
    rig.run(1);
    EXPECT_FALSE(dcd());
    // One drop came from DTR going off at b and one from halting b; the rises are not counted.
    EXPECT_EQ(rig.commsErrors("a").counters[commserr::kDcdDroppedUnexpectedly], 2);
}

TEST(SimFirmwareCommands, FlushResetsEachGroupOfCounters) {
    FirmwareRig rig(t380Machine(2, true));
    rig.load("a", testConfig(true));
    rig.load("b", testConfig(true));
    // An exchange of text followed by the loss of b leaves something in all three groups, which
    // the asserts confirm; without that, the flush checks would prove nothing.
    ASSERT_EQ(rig.write("a", {0xC1}, 0).returnCode(), 0);
    rig.run(1000);
    rig.halt("b");
    rig.run(1);
    ASSERT_EQ(rig.command("a", command::kCloseLink).returnCode(), 0);
    ASSERT_NE(rig.operational("a"), OperationalStats{});
    ASSERT_NE(rig.commsErrors("a"), CommsErrorStats{});
    ASSERT_NE(rig.bscErrors("a"), BscErrorStats{});

    // Each flush is followed by a look at the next group, which must still hold its counts. The
    // groups are read several times, so reading alone does not clear them.
    EXPECT_EQ(rig.command("a", command::kFlushOperationalStats).returnCode(), 0);
    EXPECT_EQ(rig.operational("a"), OperationalStats{});
    EXPECT_NE(rig.commsErrors("a"), CommsErrorStats{});
    EXPECT_EQ(rig.command("a", command::kFlushCommsErrStats).returnCode(), 0);
    EXPECT_EQ(rig.commsErrors("a"), CommsErrorStats{});
    EXPECT_NE(rig.bscErrors("a"), BscErrorStats{});
    EXPECT_EQ(rig.command("a", command::kFlushBscErrStats).returnCode(), 0);
    EXPECT_EQ(rig.bscErrors("a"), BscErrorStats{});
}

TEST(SimFirmwareCommands, ConfigurationCanBeReadAndSetWhileClosed) {
    OneCard t;
    Reply read = t.rig.command("a", command::kReadConfiguration);
    ASSERT_EQ(read.returnCode(), 0);
    BscConfig expected = testConfig(false);
    // The comparison fixes the first byte at 0x20 and takes the rest from the loaded record. The
    // last check of this test finds 0x20 there again after a new record was set.
    expected.bytes()[0] = 0x20;
    EXPECT_EQ(read.data, std::vector<uint8_t>(expected.bytes().begin(), expected.bytes().end()));

    BscConfig changed = testConfig(false);
    changed.set(bscparam::kMaxDataFrameSize, 4);
    std::vector<uint8_t> record(changed.bytes().begin(), changed.bytes().end());
    EXPECT_EQ(t.rig.command("a", command::kSetConfiguration, {1, 2, 3}).returnCode(), 0x08);
    EXPECT_EQ(t.rig.command("a", command::kSetConfiguration, record).returnCode(), 0);
    ASSERT_EQ(t.rig.command("a", command::kOpenLink).returnCode(), 0);
    // Five bytes exceed the new limit of 4, which shows that the record took effect. The
    // transparent flag matters because the text holds 0x03, which normal text may not contain and
    // which would be refused for another reason.
    EXPECT_EQ(t.rig.write("a", {1, 2, 3, 4, 5}, bscflags::kTransparent).returnCode(),
              returncode::kTextTooLong);
    EXPECT_EQ(t.rig.command("a", command::kSetConfiguration, record).returnCode(), 0x09);
    EXPECT_EQ(t.rig.command("a", command::kReadConfiguration).data.at(0), 0x20);
}

TEST(SimFirmwareCommands, UnknownCodesAndOtherCommandsAnswer) {
    OneCard t;
    for (uint8_t code : {0x13, 0x1F, 0x26, 0xFF}) {
        SCOPED_TRACE(int(code));
        Reply reply = t.rig.command("a", code);
        EXPECT_EQ(reply.flag, 0);
        EXPECT_NE(reply.returnCode(), 0);
        EXPECT_EQ(reply.header.length, 0);
    }
    EXPECT_EQ(t.rig.command("a", command::kCamWrite, {0xC1, 0xC2}).returnCode(), 0);
    EXPECT_EQ(t.rig.command("a", command::kCamWrite).returnCode(), 0x08);
    EXPECT_EQ(t.rig.command("a", command::kCamRead).returnCode(), 0x01);
    EXPECT_EQ(t.rig.command("a", command::kSetGenSpecPoll, {1}).returnCode(), 0);
    EXPECT_EQ(t.status().pollMode, 1);
    EXPECT_EQ(t.rig.command("a", command::kSetGenSpecPoll, {2}).returnCode(), 0x08);
    CommandHeader status;
    status.command = command::kSetStationStatus;
    status.station = 0;
    EXPECT_EQ(t.rig.command("a", status, {0x00}).returnCode(), 0);
    // A data byte of 0x00 takes the enabled flag away; the peer can be disabled though it cannot
    // be deleted. The list holds this one station, hence 10 bytes.
    EXPECT_EQ(decodeStationList(t.rig.command("a", command::kListStations).data, 10)[0].flags, 0);
    status.station = 9;
    EXPECT_EQ(t.rig.command("a", status, {0x80}).returnCode(), returncode::kInvalidStation);
}

TEST(SimFirmwareCommands, HaltingStopsTheModelAndANewStartIsFresh) {
    OneCard t;
    ASSERT_EQ(t.rig.command("a", command::kOpenLink).returnCode(), 0);
    ASSERT_EQ(t.rig.write("a", {0xC1}, 0).returnCode(), 0);
    t.rig.run(100);
    // Proves that the card was bidding, so the halt interrupts running work with a block still
    // queued.
    ASSERT_NE(t.rig.operational("a").sent(FrameType::Enq), 0);
    t.rig.halt("a");
    Reply unanswered = t.rig.command("a", command::kLinkStatus);
    EXPECT_EQ(unanswered.flag, 1);
    t.rig.run(5000);
    // No wakeup is left, so no timer of the halted firmware goes on running.
    EXPECT_FALSE(t.rig.machine().machine().nextWakeup());

    t.rig.load("a", testConfig(false));
    EXPECT_EQ(t.rig.operational("a"), OperationalStats{});
    EXPECT_EQ(t.status().internalState, 0);
    EXPECT_EQ(t.status().framesQueuedForTransmission, 0);
}

TEST(SimFirmwareCommands, NotifyCarriesEventsOnceAndTextIsReadInOrder) {
    FirmwareRig rig(t380Machine(2, true));
    rig.load("a", testConfig(true));
    rig.load("b", testConfig(true));
    EXPECT_EQ(rig.command("b", command::kLinkStatus).header.notify, 0);
    ASSERT_EQ(rig.write("a", {0xC1}, 0).returnCode(), 0);
    ASSERT_EQ(rig.write("a", {0xC2}, bscflags::kEtb).returnCode(), 0);
    rig.run(1000);
    Reply status = rig.command("b", command::kLinkStatus);
    // Two blocks arrived but the word has one bit for the event, so it is the queue count that
    // tells how many there are.
    EXPECT_EQ(status.header.notify, 0x0001);
    EXPECT_EQ(decodeLinkStatus(status.data).framesQueuedForReception, 2);
    EXPECT_EQ(rig.command("b", command::kLinkStatus).header.notify, 0);
    EXPECT_EQ(rig.command("a", command::kLinkStatus).header.notify, 0x0002);
    Reply first = rig.read("b");
    EXPECT_EQ(first.data, std::vector<uint8_t>{0xC1});
    // The flags given with each write come out with the matching read, so the block ending
    // survives the line.
    EXPECT_EQ(first.header.bscFlags, 0);
    Reply second = rig.read("b");
    EXPECT_EQ(second.data, std::vector<uint8_t>{0xC2});
    EXPECT_EQ(second.header.bscFlags, bscflags::kEtb);
}
