#pragma once

#include <cstdint>
#include <string_view>

#include "lib/include/vexa32mc_bsc.h"

// The modem signal bytes: ModemStatus (byte 0 of the reply to READ_MODEM_STATUS) and
// ModemControl (byte 0 of the data of SET_MODEM_STATUS, length 1).
namespace kova::protocol {

namespace modemstatus {
inline constexpr uint8_t kDcd = VEXA_MODEM_STATUS_DCD;  // data carrier detect
inline constexpr uint8_t kCts = VEXA_MODEM_STATUS_CTS;  // clear to send
}  // namespace modemstatus

namespace modemcontrol {
inline constexpr uint8_t kDtr = VEXA_MODEM_CONTROL_DTR;  // data terminal ready
inline constexpr uint8_t kRts = VEXA_MODEM_CONTROL_RTS;  // request to send
}  // namespace modemcontrol

struct ModemStatus {
    bool dcd = false;
    bool cts = false;

    bool operator==(const ModemStatus &) const = default;
};

// Bits other than DCD and CTS are not read, and are sent as 0.
constexpr ModemStatus decodeModemStatus(uint8_t byte) {
    return ModemStatus{(byte & modemstatus::kDcd) != 0, (byte & modemstatus::kCts) != 0};
}
constexpr uint8_t encodeModemStatus(const ModemStatus &status) {
    return static_cast<uint8_t>((status.dcd ? modemstatus::kDcd : 0) |
                                (status.cts ? modemstatus::kCts : 0));
}

struct ModemControl {
    bool dtr = false;
    bool rts = false;

    bool operator==(const ModemControl &) const = default;
};

// Bits other than DTR and RTS are ignored when read and sent as 0.
constexpr ModemControl decodeModemControl(uint8_t byte) {
    return ModemControl{(byte & modemcontrol::kDtr) != 0, (byte & modemcontrol::kRts) != 0};
}
constexpr uint8_t encodeModemControl(const ModemControl &control) {
    return static_cast<uint8_t>((control.dtr ? modemcontrol::kDtr : 0) |
                                (control.rts ? modemcontrol::kRts : 0));
}

// A signal's level as the monitor shows it beside "DCD:" and "CTS:".
constexpr std::string_view monitorSignalText(bool high) {
    return high ? "High" : "Low";
}
// A signal's level as the tester shows it.
constexpr std::string_view testerSignalText(bool high) {
    return high ? "HIGH" : "LOW";
}

inline constexpr std::string_view kDcdLabel = "DCD:";
inline constexpr std::string_view kCtsLabel = "CTS:";

}  // namespace kova::protocol
