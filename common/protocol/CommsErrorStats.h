#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "lib/include/vexa32mc_bsc.h"

// CommsErrorStats: the reply to READ_COMMS_ERR_STATS, one-byte counters, `length` of them.
// Our firmware sends the eight counters below; the monitor shows the first eight of a reply
// and the receiver prints every byte the reply holds.
namespace kova::protocol {

inline constexpr std::size_t kCommsErrorCounterCount = VEXA_COMMS_ERR_COUNTERS;

namespace commserr {
inline constexpr std::size_t kReceiverOverruns = VEXA_COMMS_ERR_RX_OVERRUNS;
inline constexpr std::size_t kTransmitUnderruns = VEXA_COMMS_ERR_TX_UNDERRUNS;
inline constexpr std::size_t kCtsDroppedBeforeTransmit = VEXA_COMMS_ERR_CTS_DROPPED_BEFORE_TX;
inline constexpr std::size_t kCtsDroppedWhileTransmitting = VEXA_COMMS_ERR_CTS_DROPPED_DURING_TX;
inline constexpr std::size_t kCtsWaitTimeouts = VEXA_COMMS_ERR_CTS_WAIT_TIMEOUTS;
inline constexpr std::size_t kCtsHighBeforeTransmit = VEXA_COMMS_ERR_CTS_HIGH_BEFORE_TX;
inline constexpr std::size_t kDcdDroppedUnexpectedly = VEXA_COMMS_ERR_DCD_DROPPED;
inline constexpr std::size_t kCtsDroppedUnexpectedly = VEXA_COMMS_ERR_CTS_DROPPED;
}  // namespace commserr

struct CommsErrorStats {
    std::array<uint8_t, kCommsErrorCounterCount> counters{};

    bool operator==(const CommsErrorStats &) const = default;
};

// Reads the first eight counters (a shorter reply reads the missing ones as 0).
CommsErrorStats decodeCommsErrorStats(std::span<const uint8_t> data);
std::array<uint8_t, kCommsErrorCounterCount> encodeCommsErrorStats(const CommsErrorStats &stats);

inline constexpr std::array<std::string_view, kCommsErrorCounterCount> kCommsErrorLabels = {
    VEXA_COMMS_ERR_LABELS};

}  // namespace kova::protocol
