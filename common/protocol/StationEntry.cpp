/*
 * Converts station entries singly and as a list. The list functions are loops over the
 * single-entry ones, so the field layout in stationpos is applied in just one pair of functions,
 * and entries keep their order both ways.
 */
#include "common/protocol/StationEntry.h"

#include <algorithm>

#include "common/protocol/LittleEndian.h"

namespace kova::protocol {

// Missing bytes decode as 0, so a short span gives a partly filled entry; decodeStationList avoids
// this by passing whole entries only.
StationEntry decodeStationEntry(std::span<const uint8_t> b) {
    StationEntry e;
    e.station = getU8(b, stationpos::kStation);
    e.flags = getU8(b, stationpos::kFlags);
    e.pollAddress = getU8(b, stationpos::kPollAddress);
    e.selectAddress = getU8(b, stationpos::kSelectAddress);
    e.deviceAddress = getU8(b, stationpos::kDeviceAddress);
    e.txDiscards = getU8(b, stationpos::kTxDiscards);
    e.txQueueMax = getU8(b, stationpos::kTxQueueMax);
    e.rxQueueMax = getU8(b, stationpos::kRxQueueMax);
    e.txQueued = getU8(b, stationpos::kTxQueued);
    e.rxQueued = getU8(b, stationpos::kRxQueued);
    return e;
}

std::array<uint8_t, kStationEntrySize> encodeStationEntry(const StationEntry &e) {
    std::array<uint8_t, kStationEntrySize> b{};
    putU8(b, stationpos::kStation, e.station);
    putU8(b, stationpos::kFlags, e.flags);
    putU8(b, stationpos::kPollAddress, e.pollAddress);
    putU8(b, stationpos::kSelectAddress, e.selectAddress);
    putU8(b, stationpos::kDeviceAddress, e.deviceAddress);
    putU8(b, stationpos::kTxDiscards, e.txDiscards);
    putU8(b, stationpos::kTxQueueMax, e.txQueueMax);
    putU8(b, stationpos::kRxQueueMax, e.rxQueueMax);
    putU8(b, stationpos::kTxQueued, e.txQueued);
    putU8(b, stationpos::kRxQueued, e.rxQueued);
    return b;
}

std::vector<StationEntry> decodeStationList(std::span<const uint8_t> data, uint16_t length) {
    // Taking the smaller size before dividing covers both limits: length 25 with 40 bytes of data
    // gives 2 entries, and so does length 40 with 25 bytes. It also keeps every subspan below
    // inside the data, which subspan itself requires of its caller.
    const std::size_t count = std::min<std::size_t>(length, data.size()) / kStationEntrySize;
    std::vector<StationEntry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        entries.push_back(
            decodeStationEntry(data.subspan(i * kStationEntrySize, kStationEntrySize)));
    }
    return entries;
}

// No length is stored in the data; the size of the result is the length that decodeStationList
// needs. An empty list gives an empty vector.
std::vector<uint8_t> encodeStationList(std::span<const StationEntry> entries) {
    std::vector<uint8_t> data;
    data.reserve(entries.size() * kStationEntrySize);
    for (const StationEntry &e : entries) {
        const auto b = encodeStationEntry(e);
        data.insert(data.end(), b.begin(), b.end());
    }
    return data;
}

}  // namespace kova::protocol
