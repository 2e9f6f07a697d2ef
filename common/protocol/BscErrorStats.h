#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "lib/include/vexa32mc_bsc.h"

// BscErrorStats: the reply to READ_BSC_ERR_STATS, 23 unsigned 16-bit counters (46 bytes).
// Counters 0 to 15 (bytes 0 to 31) are the protocol error counters, counters 16 to 22
// (bytes 32 to 45) the multipoint counters; the monitor shows the two groups in two views.
namespace kova::protocol {

inline constexpr std::size_t kBscErrorCounterCount = VEXA_BSC_ERR_COUNTERS;
inline constexpr std::size_t kBscErrorStatsSize = VEXA_BSC_ERR_SIZE;
inline constexpr std::size_t kBscProtocolCounterCount = VEXA_BSC_ERR_PROTOCOL_COUNTERS;
inline constexpr std::size_t kBscMultipointCounterCount = VEXA_BSC_ERR_MULTIPOINT_COUNTERS;
inline constexpr std::size_t kBscMultipointByteOffset = VEXA_BSC_ERR_MULTIPOINT_OFFSET;  // 32

namespace bscerr {
inline constexpr std::size_t kUndecodableFrameType = 0;
inline constexpr std::size_t kReceiverNoBuffers = 1;
inline constexpr std::size_t kConversationalNoBuffers = 2;  // of those in kReceiverNoBuffers
inline constexpr std::size_t kCamNoBuffers = 3;
inline constexpr std::size_t kCamBadFormat = 4;
inline constexpr std::size_t kReceiverTooLong = 5;
inline constexpr std::size_t kReceiverItbNoBuffers = 6;
inline constexpr std::size_t kReceiverBadBcc = 7;
inline constexpr std::size_t kReceiverIncorrectState = 8;
inline constexpr std::size_t kTtdReceived = 9;
inline constexpr std::size_t kTransmitRetriesExceeded = 10;
inline constexpr std::size_t kNakAfterText = 11;
inline constexpr std::size_t kTextResponseTimeouts = 12;
inline constexpr std::size_t kReceiverHalted = 13;
inline constexpr std::size_t kReceiverRestarts = 14;
inline constexpr std::size_t kParserEndOfBuffer = 15;
inline constexpr std::size_t kBadPollSelect = 16;             // (S)
inline constexpr std::size_t kUnknownPollSelectAddress = 17;  // (S)
inline constexpr std::size_t kUnknownDevicePolled = 18;       // (S); no response on poll (P)
inline constexpr std::size_t kUnknownDeviceSelected = 19;     // (S); no response on select (P)
inline constexpr std::size_t kAddressMismatch = 20;           // (P)
inline constexpr std::size_t kUnknownEmbeddedDevice = 21;     // (P)
inline constexpr std::size_t kSelectRetriesExceeded = 22;     // (P)
}  // namespace bscerr

struct BscErrorStats {
    std::array<uint16_t, kBscErrorCounterCount> counters{};

    bool operator==(const BscErrorStats &) const = default;
};

BscErrorStats decodeBscErrorStats(std::span<const uint8_t> data);
std::array<uint8_t, kBscErrorStatsSize> encodeBscErrorStats(const BscErrorStats &stats);

inline constexpr std::array<std::string_view, kBscErrorCounterCount> kBscErrorLabels = {
    VEXA_BSC_ERR_LABELS};

}  // namespace kova::protocol
