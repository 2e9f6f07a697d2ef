#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The monitor's eight views: the menu item that opens each, its template, window class, icon
// and caption. Every window class begins with "PELLO_", which is how the monitor tells its
// views from other child windows.
namespace kova::pello {

namespace viewid {
inline constexpr uint16_t kLinkStatus = 102;
inline constexpr uint16_t kPollingMeter = 103;
inline constexpr uint16_t kOperationalStats = 105;
inline constexpr uint16_t kMultipointProtocolErrors = 106;
inline constexpr uint16_t kCommErrors = 108;
inline constexpr uint16_t kModemStatus = 110;
inline constexpr uint16_t kStationList = 111;
inline constexpr uint16_t kProtocolErrors = 112;
}  // namespace viewid

inline constexpr std::string_view kViewClassPrefix = "PELLO_";

struct ViewKind {
    uint16_t menuId;
    std::string_view templateName;
    std::string_view windowClass;
    std::string_view icon;
    std::string_view caption;
};

inline constexpr std::array<ViewKind, 8> kViewKinds = {{
    {viewid::kLinkStatus, "LSTAT", "PELLO_LINKS", "iconlstat", "Link Status"},
    {viewid::kPollingMeter, "POLLS", "PELLO_POLLS", "iconpolls", "Polling Meter"},
    {viewid::kOperationalStats, "OPSTATS", "PELLO_OPSTATS", "iconopstats",
     "Operational Statistics"},
    {viewid::kMultipointProtocolErrors, "PERRORMP", "PELLO_PERRORMP", "iconnodestats",
     "Protocol Error Statistics (Multipoint)"},
    {viewid::kCommErrors, "COMES", "PELLO_COMES", "iconcomes", "Communications Error Statistics"},
    {viewid::kModemStatus, "MODEMS", "PELLO_MODEMS", "iconmodems", "Modem Status"},
    {viewid::kStationList, "STATIONS", "PELLO_STATIONS", "icondlciconf", "Station List"},
    {viewid::kProtocolErrors, "PROTOERROR", "PELLO_PROTOERROR", "iconcpestats",
     "Protocol Error Statistics"},
}};

// The kind of a menu id, or nothing when the id opens no view.
constexpr const ViewKind *viewKind(uint16_t menuId) {
    for (const ViewKind &kind : kViewKinds) {
        if (kind.menuId == menuId) {
            return &kind;
        }
    }
    return nullptr;
}

// "&Open All" opens these, in this order.
inline constexpr std::array<uint16_t, 5> kOpenAllOrder = {
    viewid::kLinkStatus,  viewid::kOperationalStats, viewid::kCommErrors,
    viewid::kModemStatus, viewid::kProtocolErrors,
};

}  // namespace kova::pello
