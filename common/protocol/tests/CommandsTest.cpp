/*
 * Checks the table that turns a command code into its display name. There are three outcomes: an
 * assigned code gives its mnemonic, a code in the gap from 0x13 to 0x1F gives its own hex value as
 * text, and a code above 0x25 gives no name, which leaves the caller to deal with the empty
 * result.
 */
#include "common/protocol/Commands.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace kova::protocol {
namespace {

struct NamedCode {
    uint8_t code;
    std::string_view name;
};

// The loop ties names to constants, and the four checks at the end pin the outer values of the two
// assigned ranges, 0x00 to 0x12 and 0x20 to 0x25. Without them, constants and table could shift
// together unnoticed.
TEST(CommandsTest, NamesTheAssignedCodes) {
    const NamedCode cases[] = {
        {command::kBscRead, "BSC_READ"},
        {command::kBscWrite, "BSC_WRITE"},
        {command::kOpenLink, "OPEN_LINK"},
        {command::kCloseLink, "CLOSE_LINK"},
        {command::kCamWrite, "CAM_WRITE"},
        {command::kCamRead, "CAM_READ"},
        {command::kLinkStatus, "LINK_STATUS"},
        {command::kReadOperationalStats, "READ_OPERATIONAL_STATS"},
        {command::kFlushOperationalStats, "FLUSH_OPERATIONAL_STATS"},
        {command::kReadCommsErrStats, "READ_COMMS_ERR_STATS"},
        {command::kFlushCommsErrStats, "FLUSH_COMMS_ERR_STATS"},
        {command::kReadBscErrStats, "READ_BSC_ERR_STATS"},
        {command::kFlushBscErrStats, "FLUSH_BSC_ERR_STATS"},
        {command::kFlushBscTextBuffers, "FLUSH_BSC_TEXT_BUFFERS"},
        {command::kSetConfiguration, "SET_CONFIGURATION"},
        {command::kReadConfiguration, "READ_CONFIGURATION"},
        {command::kSetModemStatus, "SET_MODEM_STATUS"},
        {command::kReadModemStatus, "READ_MODEM_STATUS"},
        {command::kReadCodeVersion, "READ_CODE_VERSION"},
        {command::kAddStation, "ADD_STATION"},
        {command::kDeleteStation, "DELETE_STATION"},
        {command::kDeleteAllStations, "DELETE_ALL_STATIONS"},
        {command::kListStations, "LIST_STATIONS"},
        {command::kSetGenSpecPoll, "SET_GEN_SPEC_POLL"},
        {command::kSetStationStatus, "SET_STATION_STATUS"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before the dereference: an empty optional holds no value to read, and ASSERT
        // leaves the test at that point.
        ASSERT_TRUE(commandName(c.code).has_value());
        EXPECT_EQ(*commandName(c.code), c.name);
    }
    EXPECT_EQ(command::kBscRead, 0x00);
    EXPECT_EQ(command::kReadCodeVersion, 0x12);
    EXPECT_EQ(command::kAddStation, 0x20);
    EXPECT_EQ(command::kSetStationStatus, 0x25);
}

TEST(CommandsTest, UnassignedCodesAreNamedByTheirLowerCaseHexValue) {
    for (unsigned code = 0x13; code <= 0x1F; ++code) {
        char expected[8];
        std::snprintf(expected, sizeof expected, "0x%02x", code);
        ASSERT_TRUE(commandName(static_cast<uint8_t>(code)).has_value());
        EXPECT_EQ(*commandName(static_cast<uint8_t>(code)), expected);
    }
    // A literal that does not depend on the snprintf format used to build the other expectations.
    EXPECT_EQ(*commandName(0x1A), "0x1a");
}

// The table is indexed by code: 19 assigned entries, 13 in the gap and 6 station commands make 38,
// so 0x25 is the last index and 0x26 the first code without a name.
TEST(CommandsTest, TableHasThirtyEightEntriesAndNothingAboveIt) {
    EXPECT_EQ(kCommandNames.size(), 38u);
    EXPECT_EQ(kCommandNames.back(), "SET_STATION_STATUS");
    EXPECT_TRUE(commandName(0x25).has_value());
    EXPECT_FALSE(commandName(0x26).has_value());
    EXPECT_FALSE(commandName(0xFF).has_value());
    EXPECT_EQ(kUnknownCommandText, "UNKNOWN COMMAND!");
}

}  // namespace
}  // namespace kova::protocol
