/*
 * Keeps the stations in a vector sorted by number, with the peer of a point-to-point line fixed at
 * number 0.
 */
#include "sim/firmware/StationTable.h"

#include <algorithm>

#include "common/protocol/ReturnCodes.h"

namespace kova::sim::bscv2 {

StationTable::StationTable(bool pointToPoint) : pointToPoint_(pointToPoint) {
    removeAll();
}

// The pointer is good only until a station is added or removed, since either can move the vector's
// elements.
Station *StationTable::find(uint8_t number) {
    for (Station &station : stations_) {
        if (station.number == number) {
            return &station;
        }
    }
    return nullptr;
}

AddResult StationTable::add(uint8_t poll, uint8_t select, uint8_t device, bool enabled,
                            uint8_t &number) {
    // Checked before the size, so a known station is reported as Duplicate even in a full table.
    for (const Station &s : stations_) {
        if (s.pollAddress == poll && s.selectAddress == select && s.deviceAddress == device) {
            return AddResult::Duplicate;
        }
    }
    if (stations_.size() >= protocol::kMaxStations) {
        return AddResult::Full;
    }
    // With 0, 1 and 3 taken this stops at 2, and the insert goes before 3. The size check above
    // keeps it below the limit.
    uint8_t free = 0;
    while (find(free) != nullptr) {
        ++free;
    }
    Station station{free, poll, select, device, enabled, 0};
    auto at = std::lower_bound(stations_.begin(), stations_.end(), free,
                               [](const Station &s, uint8_t n) { return s.number < n; });
    stations_.insert(at, station);
    number = free;
    return AddResult::Added;
}

bool StationTable::remove(uint8_t number) {
    if (pointToPoint_ && number == 0) {
        return false;
    }
    auto it = std::find_if(stations_.begin(), stations_.end(),
                           [number](const Station &s) { return s.number == number; });
    if (it == stations_.end()) {
        return false;
    }
    stations_.erase(it);
    return true;
}

void StationTable::removeAll() {
    stations_.clear();
    if (pointToPoint_) {
        stations_.push_back(Station{0, 0, 0, 0, true, 0});
    }
}

}  // namespace kova::sim::bscv2
