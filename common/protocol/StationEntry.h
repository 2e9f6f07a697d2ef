#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lib/include/vexa32mc_bsc.h"

// StationEntry: one ten-byte entry of the reply to LIST_STATIONS. A reply holds length / 10
// entries; the rest of a length that is not a multiple of 10 is ignored.
namespace kova::protocol {

inline constexpr std::size_t kStationEntrySize = VEXA_STATION_ENTRY_SIZE;

namespace stationpos {
inline constexpr std::size_t kStation = VEXA_STATION_NUMBER;
inline constexpr std::size_t kFlags = VEXA_STATION_FLAGS;
inline constexpr std::size_t kPollAddress = VEXA_STATION_POLL_ADDRESS;
inline constexpr std::size_t kSelectAddress = VEXA_STATION_SELECT_ADDRESS;
inline constexpr std::size_t kDeviceAddress = VEXA_STATION_DEVICE_ADDRESS;
inline constexpr std::size_t kTxDiscards = VEXA_STATION_TX_DISCARDS;
inline constexpr std::size_t kTxQueueMax = VEXA_STATION_TX_QUEUE_MAX;
inline constexpr std::size_t kRxQueueMax = VEXA_STATION_RX_QUEUE_MAX;
inline constexpr std::size_t kTxQueued = VEXA_STATION_TX_QUEUED;
inline constexpr std::size_t kRxQueued = VEXA_STATION_RX_QUEUED;
}  // namespace stationpos

namespace stationflags {
inline constexpr uint8_t kActive = VEXA_STATION_FLAG_ACTIVE;
inline constexpr uint8_t kEnabled = VEXA_STATION_FLAG_ENABLED;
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
