#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// CommsErrorStats: the reply to READ_COMMS_ERR_STATS, one-byte counters, `length` of them.
// Our firmware sends the eight counters below; the monitor shows the first eight of a reply
// and the receiver prints every byte the reply holds.
namespace kova::protocol {

inline constexpr std::size_t kCommsErrorCounterCount = 8;

namespace commserr {
inline constexpr std::size_t kReceiverOverruns = 0;
inline constexpr std::size_t kTransmitUnderruns = 1;
inline constexpr std::size_t kCtsDroppedBeforeTransmit = 2;
inline constexpr std::size_t kCtsDroppedWhileTransmitting = 3;
inline constexpr std::size_t kCtsWaitTimeouts = 4;
inline constexpr std::size_t kCtsHighBeforeTransmit = 5;
inline constexpr std::size_t kDcdDroppedUnexpectedly = 6;
inline constexpr std::size_t kCtsDroppedUnexpectedly = 7;
}  // namespace commserr

struct CommsErrorStats {
    std::array<uint8_t, kCommsErrorCounterCount> counters{};

    bool operator==(const CommsErrorStats &) const = default;
};

// Reads the first eight counters (a shorter reply reads the missing ones as 0).
CommsErrorStats decodeCommsErrorStats(std::span<const uint8_t> data);
std::array<uint8_t, kCommsErrorCounterCount> encodeCommsErrorStats(const CommsErrorStats &stats);

inline constexpr std::array<std::string_view, kCommsErrorCounterCount> kCommsErrorLabels = {
    "Number of receiver overrun errors:",
    "Number of transmit underrun errors:",
    "# of times CTS dropped before transmit:",
    "# of times CTS dropped while transmitting:",
    "# of transmit timeouts while waiting for CTS:",
    "# of times CTS high before transmit:",
    "Number of times DCD dropped unexpectedly:",
    "Number of times CTS dropped unexpectedly:",
};

}  // namespace kova::protocol
