#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// StationEntry: one ten-byte entry of the reply to LIST_STATIONS. A reply holds length / 10
// entries; the rest of a length that is not a multiple of 10 is ignored.
namespace kova::protocol {

inline constexpr std::size_t kStationEntrySize = 10;

namespace stationpos {
inline constexpr std::size_t kStation = 0;
inline constexpr std::size_t kFlags = 1;
inline constexpr std::size_t kPollAddress = 2;
inline constexpr std::size_t kSelectAddress = 3;
inline constexpr std::size_t kDeviceAddress = 4;
inline constexpr std::size_t kTxDiscards = 5;
inline constexpr std::size_t kTxQueueMax = 6;
inline constexpr std::size_t kRxQueueMax = 7;
inline constexpr std::size_t kTxQueued = 8;
inline constexpr std::size_t kRxQueued = 9;
}  // namespace stationpos

namespace stationflags {
inline constexpr uint8_t kActive = 0x01;
inline constexpr uint8_t kEnabled = 0x80;
}  // namespace stationflags

struct StationEntry {
    uint8_t station = 0;  // the number ADD_STATION assigned
    uint8_t flags = 0;    // stationflags
    uint8_t pollAddress = 0;
    uint8_t selectAddress = 0;
    uint8_t deviceAddress = 0;
    uint8_t txDiscards = 0;
    uint8_t txQueueMax = 0;
    uint8_t rxQueueMax = 0;
    uint8_t txQueued = 0;
    uint8_t rxQueued = 0;

    bool active() const { return (flags & stationflags::kActive) != 0; }
    bool enabled() const { return (flags & stationflags::kEnabled) != 0; }

    bool operator==(const StationEntry &) const = default;
};

StationEntry decodeStationEntry(std::span<const uint8_t> bytes);
std::array<uint8_t, kStationEntrySize> encodeStationEntry(const StationEntry &entry);

// The entries of a LIST_STATIONS reply: length / 10 whole entries, taken only from the bytes
// `data` holds (a length beyond the data area gives the entries that are there).
std::vector<StationEntry> decodeStationList(std::span<const uint8_t> data, uint16_t length);
// The data of a LIST_STATIONS reply: the entries one after the other (its length is 10 per
// entry).
std::vector<uint8_t> encodeStationList(std::span<const StationEntry> entries);

// The monitor's column heads, by field: station, flags, poll, select and device address,
// transmit discards; the queue columns show "queued/max".
namespace stationcolumn {
inline constexpr std::string_view kStation = "ST";
inline constexpr std::string_view kFlags = "FL";
inline constexpr std::string_view kStatus = "STATUS";
inline constexpr std::string_view kPollAddress = "PO";
inline constexpr std::string_view kSelectAddress = "SE";
inline constexpr std::string_view kDeviceAddress = "DV";
inline constexpr std::string_view kTxDiscards = "TXDISC";
inline constexpr std::string_view kTxQueue = "TXQ/MAX";
inline constexpr std::string_view kRxQueue = "RXQ/MAX";
}  // namespace stationcolumn

}  // namespace kova::protocol
