#pragma once

#include <cstddef>
#include <cstdint>

#include "common/protocol/BscErrorStats.h"
#include "common/protocol/CommsErrorStats.h"
#include "common/protocol/OperationalStats.h"

// The counters the engine keeps as it works, in the records the host reads. A counter stops
// at its largest value (65535, or 255 for the one-byte comm error counters) rather than
// wrapping to a small number that would look like a reset.
namespace kova::sim::bscv2 {

struct Statistics {
    protocol::OperationalStats operational;
    protocol::BscErrorStats bscErrors;
    protocol::CommsErrorStats commsErrors;

    static void bump(uint16_t &counter, uint32_t by = 1) {
        uint32_t sum = counter + by;
        counter = static_cast<uint16_t>(sum > 0xFFFF ? 0xFFFF : sum);
    }
    void sent(protocol::FrameType type) { bump(operational.sent(type)); }
    void received(protocol::FrameType type) { bump(operational.received(type)); }
    void op(std::size_t index, uint32_t by = 1) { bump(operational.counters[index], by); }
    void bscError(std::size_t index) { bump(bscErrors.counters[index]); }
    void commsError(std::size_t index) {
        uint8_t &counter = commsErrors.counters[index];
        if (counter != 0xFF) {
            ++counter;
        }
    }
};

}  // namespace kova::sim::bscv2
