#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/include/vexa32mc_bsc.h"

// Return codes of the mailbox commands and the texts with which the tester and the receiver
// report them. A code's meaning depends on the command that produced it.
namespace kova::protocol {

namespace returncode {
inline constexpr uint8_t kOk = VEXA_BSC_RC_OK;
inline constexpr uint8_t kNoTextAvailable = VEXA_BSC_RC_NO_TEXT;      // BSC_READ
inline constexpr uint8_t kTransmitBuffersFull = VEXA_BSC_RC_TX_BUFFERS_FULL;  // BSC_WRITE
inline constexpr uint8_t kStationExists = VEXA_BSC_RC_STATION_EXISTS;        // ADD_STATION
inline constexpr uint8_t kTextTooLong = VEXA_BSC_RC_TEXT_TOO_LONG;          // BSC_WRITE
inline constexpr uint8_t kDeviceClosed = VEXA_BSC_RC_DEVICE_CLOSED;         // BSC_READ, BSC_WRITE
inline constexpr uint8_t kCircuitAssurance = VEXA_BSC_RC_CIRCUIT_ASSURANCE;     // BSC_READ, BSC_WRITE
inline constexpr uint8_t kStationInactive = VEXA_BSC_RC_STATION_INACTIVE;      // BSC_WRITE
inline constexpr uint8_t kInvalidStation = VEXA_BSC_RC_INVALID_STATION;       // BSC_READ, BSC_WRITE
inline constexpr uint8_t kStationTableFull = VEXA_BSC_RC_STATION_TABLE_FULL;     // ADD_STATION

// Set by the library itself: the block's length was above 4000 and nothing was sent.
inline constexpr uint8_t kBlockTooLong = VEXA_RC_TOO_LONG;
// Set by the library itself: the control mutex or the firmware did not answer in time.
inline constexpr uint8_t kHardwareTimeout = VEXA_RC_TIMEOUT;
}  // namespace returncode

// The firmware's station table holds at most this many stations.
inline constexpr unsigned kMaxStations = VEXA_BSC_MAX_STATIONS;

// The success text of the commands whose success the tools report without reply data.
inline constexpr std::string_view kActionSuccessText = VEXA_TEXT_ACTION_SUCCESS;

// "Return code: 0x%02X - ": the start of every result line of the tester and the receiver.
std::string returnCodePrefix(uint8_t returnCode);

// The tester's text for a nonzero return code of a command, to follow the prefix: the text
// the return-code table gives for that command and code, the station errors followed by
// " (%02X)" with the reply's station, "Hardware timeout error" for 0x0A whatever the command,
// and an empty text for a code the table does not name for the command. A return code of 0
// also gives an empty text: success is reported from the reply's data by the tester itself.
std::string testerFailureText(uint8_t command, uint8_t returnCode, uint8_t station);

// The receiver's text for a nonzero return code, to follow the prefix. Nothing (no value)
// means the receiver shows nothing at all, not even the prefix: a failed BSC_READ other than
// a time-out. A return code of 0 gives an empty text, as for the tester.
std::optional<std::string> receiverFailureText(uint8_t command, uint8_t returnCode);

}  // namespace kova::protocol
