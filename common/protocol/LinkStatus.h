#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "lib/include/vexa32mc_bsc.h"

// LinkStatus: the six-byte reply to LINK_STATUS, one byte per field.
namespace kova::protocol {

inline constexpr std::size_t kLinkStatusSize = VEXA_LINK_STATUS_SIZE;

namespace linkstatuspos {
inline constexpr std::size_t kInternalState = VEXA_LINK_STATE;
inline constexpr std::size_t kFramesQueuedForReception = VEXA_LINK_QUEUED_RX;
inline constexpr std::size_t kFramesQueuedForTransmission = VEXA_LINK_QUEUED_TX;
inline constexpr std::size_t kTransmitBufferFree = VEXA_LINK_TX_BUFFER_FREE;
inline constexpr std::size_t kReceiverHalted = VEXA_LINK_RECEIVER_HALTED;
inline constexpr std::size_t kPollMode = VEXA_LINK_POLL_MODE;
}  // namespace linkstatuspos

struct LinkStatus {
    uint8_t internalState = 0;  // the firmware's own code for the state of the link
    uint8_t framesQueuedForReception = 0;
    uint8_t framesQueuedForTransmission = 0;
    uint8_t transmitBufferFree = 0;  // 1 = yes
    uint8_t receiverHalted = 0;      // 1 = yes
    uint8_t pollMode = 0;            // 1 = general poll, 0 = specific poll

    bool operator==(const LinkStatus &) const = default;
};

LinkStatus decodeLinkStatus(std::span<const uint8_t> data);
std::array<uint8_t, kLinkStatusSize> encodeLinkStatus(const LinkStatus &status);

// The monitor's label of each field, by byte offset.
inline constexpr std::array<std::string_view, kLinkStatusSize> kLinkStatusLabels = {
    VEXA_LINK_STATUS_LABELS};

}  // namespace kova::protocol
