/*
 * Converts the line error counters between reply bytes and an array; being single bytes, they need
 * no byte-order handling.
 */
#include "common/protocol/CommsErrorStats.h"

#include "common/protocol/LittleEndian.h"

namespace kova::protocol {

CommsErrorStats decodeCommsErrorStats(std::span<const uint8_t> data) {
    CommsErrorStats stats;
    for (std::size_t i = 0; i < kCommsErrorCounterCount; ++i) {
        stats.counters[i] = getU8(data, i);
    }
    return stats;
}

std::array<uint8_t, kCommsErrorCounterCount> encodeCommsErrorStats(const CommsErrorStats &stats) {
    // The array already has the reply's layout, so a copy of it is the encoding.
    return stats.counters;
}

}  // namespace kova::protocol
