/*
 * Checks the command codes against the trace's name table while compiling, then serves lookups in
 * that table at run time. The checks cost nothing in the running program, and the last of them
 * ties the highest named code to the table's size, which commandName relies on for its bound.
 */
#include "common/protocol/Commands.h"

namespace kova::protocol {

namespace {

// The codes and the name table are two lists in the installed header: a code moved in one and
// not the other stops the build here.
constexpr bool named(uint8_t code, std::string_view name) {
    // The bound comes first so that a code past the table gives false instead of an invalid index.
    return code < kCommandNameCount && kCommandNames[code] == name;
}
// A new command needs its own line here, because a code without one is not compared with the
// table. The texts of the unassigned codes 0x13 to 0x1F are not compared either.
static_assert(named(command::kBscRead, "BSC_READ"));
static_assert(named(command::kBscWrite, "BSC_WRITE"));
static_assert(named(command::kOpenLink, "OPEN_LINK"));
static_assert(named(command::kCloseLink, "CLOSE_LINK"));
static_assert(named(command::kCamWrite, "CAM_WRITE"));
static_assert(named(command::kCamRead, "CAM_READ"));
static_assert(named(command::kLinkStatus, "LINK_STATUS"));
static_assert(named(command::kReadOperationalStats, "READ_OPERATIONAL_STATS"));
static_assert(named(command::kFlushOperationalStats, "FLUSH_OPERATIONAL_STATS"));
static_assert(named(command::kReadCommsErrStats, "READ_COMMS_ERR_STATS"));
static_assert(named(command::kFlushCommsErrStats, "FLUSH_COMMS_ERR_STATS"));
static_assert(named(command::kReadBscErrStats, "READ_BSC_ERR_STATS"));
static_assert(named(command::kFlushBscErrStats, "FLUSH_BSC_ERR_STATS"));
static_assert(named(command::kFlushBscTextBuffers, "FLUSH_BSC_TEXT_BUFFERS"));
static_assert(named(command::kSetConfiguration, "SET_CONFIGURATION"));
static_assert(named(command::kReadConfiguration, "READ_CONFIGURATION"));
static_assert(named(command::kSetModemStatus, "SET_MODEM_STATUS"));
static_assert(named(command::kReadModemStatus, "READ_MODEM_STATUS"));
static_assert(named(command::kReadCodeVersion, "READ_CODE_VERSION"));
static_assert(named(command::kAddStation, "ADD_STATION"));
static_assert(named(command::kDeleteStation, "DELETE_STATION"));
static_assert(named(command::kDeleteAllStations, "DELETE_ALL_STATIONS"));
static_assert(named(command::kListStations, "LIST_STATIONS"));
static_assert(named(command::kSetGenSpecPoll, "SET_GEN_SPEC_POLL"));
static_assert(named(command::kSetStationStatus, "SET_STATION_STATUS"));
// The table starts at code 0, so a last code of 0x25 (37) requires 38 entries.
static_assert(command::kLastNamedCode + 1 == kCommandNameCount);

}  // namespace

// An unassigned code such as 0x13 still yields its table text, so a result does not prove that the
// command exists.
std::optional<std::string_view> commandName(uint8_t code) {
    if (code > command::kLastNamedCode) {
        return std::nullopt;
    }
    return kCommandNames[code];
}

}  // namespace kova::protocol
