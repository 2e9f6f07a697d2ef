#include "common/protocol/Commands.h"

namespace kova::protocol {

const std::array<std::string_view, kCommandNameCount> kCommandNames = {
    "BSC_READ",
    "BSC_WRITE",
    "OPEN_LINK",
    "CLOSE_LINK",
    "CAM_WRITE",
    "CAM_READ",
    "LINK_STATUS",
    "READ_OPERATIONAL_STATS",
    "FLUSH_OPERATIONAL_STATS",
    "READ_COMMS_ERR_STATS",
    "FLUSH_COMMS_ERR_STATS",
    "READ_BSC_ERR_STATS",
    "FLUSH_BSC_ERR_STATS",
    "FLUSH_BSC_TEXT_BUFFERS",
    "SET_CONFIGURATION",
    "READ_CONFIGURATION",
    "SET_MODEM_STATUS",
    "READ_MODEM_STATUS",
    "READ_CODE_VERSION",
    "0x13",
    "0x14",
    "0x15",
    "0x16",
    "0x17",
    "0x18",
    "0x19",
    "0x1a",
    "0x1b",
    "0x1c",
    "0x1d",
    "0x1e",
    "0x1f",
    "ADD_STATION",
    "DELETE_STATION",
    "DELETE_ALL_STATIONS",
    "LIST_STATIONS",
    "SET_GEN_SPEC_POLL",
    "SET_STATION_STATUS",
};

std::optional<std::string_view> commandName(uint8_t code) {
    if (code > command::kLastNamedCode) {
        return std::nullopt;
    }
    return kCommandNames[code];
}

}  // namespace kova::protocol
