/*
 * Converts the BSC error counters between the reply's little-endian bytes and an array, in the
 * same order both ways.
 */
#include "common/protocol/BscErrorStats.h"

#include "common/protocol/LittleEndian.h"

namespace kova::protocol {

BscErrorStats decodeBscErrorStats(std::span<const uint8_t> data) {
    BscErrorStats stats;
    for (std::size_t i = 0; i < kBscErrorCounterCount; ++i) {
        // Counter i takes bytes 2i and 2i + 1, so counter 16 starts at byte 32.
        stats.counters[i] = getU16(data, 2 * i);
    }
    return stats;
}

std::array<uint8_t, kBscErrorStatsSize> encodeBscErrorStats(const BscErrorStats &stats) {
    std::array<uint8_t, kBscErrorStatsSize> data{};
    for (std::size_t i = 0; i < kBscErrorCounterCount; ++i) {
        putU16(data, 2 * i, stats.counters[i]);
    }
    return data;
}

}  // namespace kova::protocol
