#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "lib/include/vexa32mc_bsc.h"

// The BSC V2 firmware's command codes and the names under which the command trace shows them,
// as the installed header vexa32mc_bsc.h defines them.
namespace kova::protocol {

namespace command {
inline constexpr uint8_t kBscRead = VEXA_CMD_BSC_READ;
inline constexpr uint8_t kBscWrite = VEXA_CMD_BSC_WRITE;
inline constexpr uint8_t kOpenLink = VEXA_CMD_OPEN_LINK;
inline constexpr uint8_t kCloseLink = VEXA_CMD_CLOSE_LINK;
inline constexpr uint8_t kCamWrite = VEXA_CMD_CAM_WRITE;
inline constexpr uint8_t kCamRead = VEXA_CMD_CAM_READ;
inline constexpr uint8_t kLinkStatus = VEXA_CMD_LINK_STATUS;
inline constexpr uint8_t kReadOperationalStats = VEXA_CMD_READ_OPERATIONAL_STATS;
inline constexpr uint8_t kFlushOperationalStats = VEXA_CMD_FLUSH_OPERATIONAL_STATS;
inline constexpr uint8_t kReadCommsErrStats = VEXA_CMD_READ_COMMS_ERR_STATS;
inline constexpr uint8_t kFlushCommsErrStats = VEXA_CMD_FLUSH_COMMS_ERR_STATS;
inline constexpr uint8_t kReadBscErrStats = VEXA_CMD_READ_BSC_ERR_STATS;
inline constexpr uint8_t kFlushBscErrStats = VEXA_CMD_FLUSH_BSC_ERR_STATS;
inline constexpr uint8_t kFlushBscTextBuffers = VEXA_CMD_FLUSH_BSC_TEXT_BUFFERS;
inline constexpr uint8_t kSetConfiguration = VEXA_CMD_SET_CONFIGURATION;
inline constexpr uint8_t kReadConfiguration = VEXA_CMD_READ_CONFIGURATION;
inline constexpr uint8_t kSetModemStatus = VEXA_CMD_SET_MODEM_STATUS;
inline constexpr uint8_t kReadModemStatus = VEXA_CMD_READ_MODEM_STATUS;
inline constexpr uint8_t kReadCodeVersion = VEXA_CMD_READ_CODE_VERSION;
// Codes 0x13 to 0x1F are unassigned.
inline constexpr uint8_t kAddStation = VEXA_CMD_ADD_STATION;
inline constexpr uint8_t kDeleteStation = VEXA_CMD_DELETE_STATION;
inline constexpr uint8_t kDeleteAllStations = VEXA_CMD_DELETE_ALL_STATIONS;
inline constexpr uint8_t kListStations = VEXA_CMD_LIST_STATIONS;
inline constexpr uint8_t kSetGenSpecPoll = VEXA_CMD_SET_GEN_SPEC_POLL;
inline constexpr uint8_t kSetStationStatus = VEXA_CMD_SET_STATION_STATUS;

// The highest code the trace has a name for.
inline constexpr uint8_t kLastNamedCode = VEXA_CMD_LAST_NAMED;
}  // namespace command

// The trace's name table: one text per code 0x00 to 0x25. The unassigned codes 0x13 to 0x1F
// are named by the code itself in two lower-case hexadecimal digits ("0x13" .. "0x1f").
inline constexpr std::size_t kCommandNameCount = VEXA_CMD_NAME_COUNT;
inline constexpr std::array<std::string_view, kCommandNameCount> kCommandNames = {VEXA_CMD_NAMES};

// What the trace shows in place of a name for a code above 0x25.
inline constexpr std::string_view kUnknownCommandText = VEXA_TEXT_UNKNOWN_COMMAND;

// The name of a code from the table, or nothing for a code above 0x25 (which is not looked up).
std::optional<std::string_view> commandName(uint8_t code);

}  // namespace kova::protocol
