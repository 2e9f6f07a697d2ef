#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/protocol/StationEntry.h"

// The firmware's station table: at most 32 stations, each with its poll, select and device
// address and its enabled flag. On a point-to-point line the table starts with station 0,
// the station at the other end, which cannot be deleted; a multipoint image starts empty.
// The queue figures and the active flag are not kept here: the engine fills them in when the
// table is listed.
namespace kova::sim::bscv2 {

struct Station {
    uint8_t number = 0;
    uint8_t pollAddress = 0;
    uint8_t selectAddress = 0;
    uint8_t deviceAddress = 0;
    bool enabled = true;
    uint8_t txDiscards = 0;
};

enum class AddResult { Added, Duplicate, Full };

class StationTable {
  public:
    explicit StationTable(bool pointToPoint);

    bool pointToPoint() const { return pointToPoint_; }
    const std::vector<Station> &stations() const { return stations_; }
    Station *find(uint8_t number);

    // Adds a station under the lowest free number. Duplicate when a station with the same
    // three addresses exists, Full when 32 stations exist.
    AddResult add(uint8_t poll, uint8_t select, uint8_t device, bool enabled, uint8_t &number);
    // Removes a station; the peer of a point-to-point line stays. False for no such station.
    bool remove(uint8_t number);
    // Removes every station but the peer of a point-to-point line.
    void removeAll();

  private:
    bool pointToPoint_;
    std::vector<Station> stations_;  // in number order
};

}  // namespace kova::sim::bscv2
