#include "common/protocol/ReturnCodes.h"

#include <cstdio>

#include "common/protocol/Commands.h"

namespace kova::protocol {

namespace {

constexpr std::string_view kTimeoutText = "Hardware timeout error";

std::string withStation(std::string_view text, uint8_t station) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, " (%02X)", static_cast<unsigned>(station));
    return std::string(text) + suffix;
}

bool isTextCommand(uint8_t cmd) {
    return cmd == command::kBscRead || cmd == command::kBscWrite;
}

}  // namespace

std::string returnCodePrefix(uint8_t returnCode) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "Return code: 0x%02X - ",
                  static_cast<unsigned>(returnCode));
    return prefix;
}

std::string testerFailureText(uint8_t cmd, uint8_t rc, uint8_t station) {
    if (rc == returncode::kOk) {
        return {};
    }
    if (rc == returncode::kHardwareTimeout) {
        return std::string(kTimeoutText);
    }
    // OPEN_LINK on an open link and CLOSE_LINK on a closed one are reported by the command,
    // whatever nonzero code the firmware chose.
    if (cmd == command::kOpenLink) {
        return "The device is already open";
    }
    if (cmd == command::kCloseLink) {
        return "The device is already closed";
    }
    switch (rc) {
        case 0x01:
            if (cmd == command::kBscRead) {
                return "No text message available at this station";
            }
            break;
        case 0x02:
            if (cmd == command::kBscWrite) {
                return "Transmit buffers are full";
            }
            if (cmd == command::kAddStation) {
                return "The station had already been added";
            }
            break;
        case 0x03:
            if (cmd == command::kBscWrite) {
                return "Length of text message too long after formatting";
            }
            break;
        case 0x04:
            if (isTextCommand(cmd)) {
                return "The device is closed";
            }
            break;
        case 0x05:
            if (isTextCommand(cmd)) {
                return "Station in circuit assurance mode";
            }
            break;
        case 0x06:
            if (cmd == command::kBscWrite) {
                return withStation("Station is currently inactive", station);
            }
            break;
        case 0x07:
            if (isTextCommand(cmd)) {
                return withStation("Invalid station number", station);
            }
            if (cmd == command::kAddStation) {
                return "The maximum of 32 stations has been reached";
            }
            break;
        default:
            break;
    }
    return {};
}

std::optional<std::string> receiverFailureText(uint8_t cmd, uint8_t rc) {
    if (rc == returncode::kOk) {
        return std::string();
    }
    if (rc == returncode::kHardwareTimeout) {
        return std::string(kTimeoutText);
    }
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
