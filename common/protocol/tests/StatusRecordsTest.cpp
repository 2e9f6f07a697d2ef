/*
 * Checks the byte form of four kinds of status data: link status, modem signals, station entries
 * and the code version text. Known bytes are decoded and compared field by field, mostly followed
 * by encoding back to the same bytes. The list and version tests are about lengths: the decoders
 * get a length beside the buffer and must respect both.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/protocol/CodeVersion.h"
#include "common/protocol/LinkStatus.h"
#include "common/protocol/ModemSignals.h"
#include "common/protocol/StationEntry.h"

namespace kova::protocol {
namespace {

TEST(LinkStatusTest, SixFieldsOneByteEach) {
    const std::vector<uint8_t> data{7, 2, 3, 1, 0, 1};
    const auto s = decodeLinkStatus(data);
    EXPECT_EQ(s.internalState, 7);
    EXPECT_EQ(s.framesQueuedForReception, 2);
    EXPECT_EQ(s.framesQueuedForTransmission, 3);
    EXPECT_EQ(s.transmitBufferFree, 1);
    EXPECT_EQ(s.receiverHalted, 0);
    EXPECT_EQ(s.pollMode, 1);
    const auto encoded = encodeLinkStatus(s);
    EXPECT_EQ(std::vector<uint8_t>(encoded.begin(), encoded.end()), data);
    EXPECT_EQ(kLinkStatusLabels[0], "Internal state:");
    EXPECT_EQ(kLinkStatusLabels[1], "# frames queued for reception:");
    EXPECT_EQ(kLinkStatusLabels[3], "Global transmit buffer free (1=yes):");
    EXPECT_EQ(kLinkStatusLabels[5], "Poll mode (1=general, 0=specific):");
}

struct ModemCase {
    uint8_t byte;
    bool dcd;
    bool cts;
};

TEST(ModemSignalsTest, StatusBitsThreeAndFive) {
    // DCD is bit 3 (0x08) and CTS bit 5 (0x20). 0xD7 has all bits but these two set, so it must
    // read as both off.
    const ModemCase cases[] = {
        {0x28, true, true},   {0x08, true, false},  {0x20, false, true},
        {0x00, false, false}, {0xD7, false, false}, {0xFF, true, true},
    };
    for (const auto &c : cases) {
        const auto s = decodeModemStatus(c.byte);
        // The cast to int makes a failure print the byte as a number, as a uint8_t would be
        // written as a character.
        EXPECT_EQ(s.dcd, c.dcd) << int(c.byte);
        EXPECT_EQ(s.cts, c.cts) << int(c.byte);
        // Only the two signal bits survive encoding: 0xFF comes back as 0x28 and 0xD7 as 0x00.
        EXPECT_EQ(encodeModemStatus(s), c.byte & 0x28) << int(c.byte);
    }
    EXPECT_EQ(monitorSignalText(true), "High");
    EXPECT_EQ(monitorSignalText(false), "Low");
    EXPECT_EQ(testerSignalText(true), "HIGH");
    EXPECT_EQ(testerSignalText(false), "LOW");
}

TEST(ModemSignalsTest, ControlBitsZeroAndOneOthersSentAsZero) {
    EXPECT_EQ(encodeModemControl({true, true}), 0x03);
    EXPECT_EQ(encodeModemControl({true, false}), 0x01);
    EXPECT_EQ(encodeModemControl({false, true}), 0x02);
    EXPECT_EQ(encodeModemControl({false, false}), 0x00);
    // 0xFE has bit 0 clear and bit 1 set; the upper six bits must not matter. The parentheses keep
    // the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(decodeModemControl(0xFE), (ModemControl{false, true}));
    EXPECT_EQ(decodeModemControl(0x01), (ModemControl{true, false}));
}

TEST(StationEntryTest, TenByteEntryFieldOrder) {
    const std::vector<uint8_t> bytes{0x03, 0x81, 0x40, 0x60, 0x7F, 9, 10, 11, 4, 5};
    const auto e = decodeStationEntry(bytes);
    EXPECT_EQ(e.station, 3);
    EXPECT_EQ(e.flags, 0x81);
    EXPECT_TRUE(e.enabled());
    EXPECT_TRUE(e.active());
    EXPECT_EQ(e.pollAddress, 0x40);
    EXPECT_EQ(e.selectAddress, 0x60);
    EXPECT_EQ(e.deviceAddress, 0x7F);
    EXPECT_EQ(e.txDiscards, 9);
    EXPECT_EQ(e.txQueueMax, 10);
    EXPECT_EQ(e.rxQueueMax, 11);
    EXPECT_EQ(e.txQueued, 4);
    EXPECT_EQ(e.rxQueued, 5);
    const auto encoded = encodeStationEntry(e);
    EXPECT_EQ(std::vector<uint8_t>(encoded.begin(), encoded.end()), bytes);

    // Two bytes are enough for station and flags. With 0x80 alone the station is enabled but not
    // active, so bit 0 is the active flag.
    const auto inactive = decodeStationEntry(std::vector<uint8_t>{0x01, 0x80});
    EXPECT_TRUE(inactive.enabled());
    EXPECT_FALSE(inactive.active());
}

TEST(StationEntryTest, ListTakesWholeEntriesOnly) {
    std::vector<StationEntry> entries(3);
    for (uint8_t i = 0; i < 3; ++i) {
        entries[i].station = i;
        entries[i].flags = stationflags::kEnabled | (i % 2);
    }
    auto data = encodeStationList(entries);
    ASSERT_EQ(data.size(), 30u);
    data.resize(4000, 0xEE);  // the rest of the data area holds whatever was there

    // The given length decides, not the 4000 bytes of the buffer, so the 0xEE filler does not turn
    // into entries.
    EXPECT_EQ(decodeStationList(data, 30), entries);
    EXPECT_EQ(decodeStationList(data, 29).size(), 2u);  // 29 / 10 whole entries
    EXPECT_EQ(decodeStationList(data, 0).size(), 0u);
    // A length beyond what the buffer holds yields only the entries that are there.
    EXPECT_EQ(decodeStationList(std::span<const uint8_t>(data.data(), 25), 30).size(), 2u);
}

TEST(CodeVersionTest, LengthBytesWithoutTerminator) {
    const std::string version = "BSC V2 2.10";
    auto data = encodeCodeVersion(version);
    EXPECT_EQ(data.size(), version.size());
    data.push_back('X');  // not part of the reply
    EXPECT_EQ(decodeCodeVersion(data, static_cast<uint16_t>(version.size())), version);
    EXPECT_EQ(decodeCodeVersion(data, 3), "BSC");
    EXPECT_EQ(decodeCodeVersion(data, 0), "");
    // 500 is more than the buffer holds, so all 12 bytes come back, the X included.
    EXPECT_EQ(decodeCodeVersion(data, 500), version + "X");
    // A zero byte ends the text early even though the length covers four bytes.
    const std::vector<uint8_t> withZero{'V', '1', 0, 'Z'};
    EXPECT_EQ(decodeCodeVersion(withZero, 4), "V1");
    EXPECT_EQ(encodeCodeVersion(std::string(5000, 'a')).size(), 4000u);
}

}  // namespace
}  // namespace kova::protocol
