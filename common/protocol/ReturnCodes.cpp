/*
 * Turns a command's return code into the text shown after the common prefix. The tester's text
 * depends on the command and the code together, and for some pairs on the station; the receiver's
 * depends on the command alone once success and time-out are settled. Both functions deal with
 * those two codes first.
 */
#include "common/protocol/ReturnCodes.h"

#include <cstdio>

#include "common/protocol/Commands.h"
#include "lib/include/vexa32mc_bsc.h"

namespace kova::protocol {

namespace {

constexpr std::string_view kTimeoutText = VEXA_TEXT_TIMEOUT;

// The suffix takes five characters and the terminator, as in " (0A)" for station 10, so the buffer
// holds any station value.
std::string withStation(std::string_view text, uint8_t station) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, " (%02X)", static_cast<unsigned>(station));
    return std::string(text) + suffix;
}

// The read and write commands share their texts for a closed device, circuit assurance and an
// invalid station.
bool isTextCommand(uint8_t cmd) {
    return cmd == command::kBscRead || cmd == command::kBscWrite;
}

}  // namespace

std::string returnCodePrefix(uint8_t returnCode) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, VEXA_TEXT_RETURN_CODE_PREFIX,
                  static_cast<unsigned>(returnCode));
    return prefix;
}

std::string testerFailureText(uint8_t cmd, uint8_t rc, uint8_t station) {
    if (rc == returncode::kOk) {
        return {};
    }
    // Must come before the command tests, or a time-out of OPEN_LINK would be reported as a link
    // that is already open.
    if (rc == returncode::kHardwareTimeout) {
        return std::string(kTimeoutText);
    }
    // OPEN_LINK on an open link and CLOSE_LINK on a closed one are reported by the command,
    // whatever nonzero code the firmware chose.
    if (cmd == command::kOpenLink) {
        return VEXA_TEXT_ALREADY_OPEN;
    }
    if (cmd == command::kCloseLink) {
        return VEXA_TEXT_ALREADY_CLOSED;
    }
    // The code picks the case and the command picks the text within it, because one value can mean
    // different things: a full transmit buffer for BSC_WRITE is an existing station for
    // ADD_STATION. A second case label with the same value would not compile, hence the shared
    // cases. A pair without a text breaks out to the empty result at the end.
    switch (rc) {
        case VEXA_BSC_RC_NO_TEXT:
            if (cmd == command::kBscRead) {
                return VEXA_TEXT_NO_TEXT;
            }
            break;
        case VEXA_BSC_RC_TX_BUFFERS_FULL:  // and STATION_EXISTS
            if (cmd == command::kBscWrite) {
                return VEXA_TEXT_TX_BUFFERS_FULL;
            }
            if (cmd == command::kAddStation) {
                return VEXA_TEXT_STATION_EXISTS;
            }
            break;
        case VEXA_BSC_RC_TEXT_TOO_LONG:
            if (cmd == command::kBscWrite) {
                return VEXA_TEXT_TEXT_TOO_LONG;
            }
            break;
        case VEXA_BSC_RC_DEVICE_CLOSED:
            if (isTextCommand(cmd)) {
                return VEXA_TEXT_DEVICE_CLOSED;
            }
            break;
        case VEXA_BSC_RC_CIRCUIT_ASSURANCE:
            if (isTextCommand(cmd)) {
                return VEXA_TEXT_CIRCUIT_ASSURANCE;
            }
            break;
        case VEXA_BSC_RC_STATION_INACTIVE:
            if (cmd == command::kBscWrite) {
                return withStation(VEXA_TEXT_STATION_INACTIVE, station);
            }
            break;
        case VEXA_BSC_RC_INVALID_STATION:  // and STATION_TABLE_FULL
            if (isTextCommand(cmd)) {
                return withStation(VEXA_TEXT_INVALID_STATION, station);
            }
            if (cmd == command::kAddStation) {
                return VEXA_TEXT_STATION_TABLE_FULL;
            }
            break;
        default:
            break;
    }
    return {};
}

// Callers must tell an empty string from no value: the first is success, the second asks for no
// output at all.
std::optional<std::string> receiverFailureText(uint8_t cmd, uint8_t rc) {
    if (rc == returncode::kOk) {
        return std::string();
    }
    if (rc == returncode::kHardwareTimeout) {
        return std::string(kTimeoutText);
    }
    // From here the code no longer matters: any other nonzero code of OPEN_LINK gives the same
    // text.
    switch (cmd) {
        case command::kBscRead:
            return std::nullopt;
        case command::kOpenLink:
            return "Link already open - polling started";
        case command::kCloseLink:
            return "Link already closed - polling stopped";
        default:
            return "Error performing operation";
    }
}

}  // namespace kova::protocol
