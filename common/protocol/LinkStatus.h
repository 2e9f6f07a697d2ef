#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// LinkStatus: the six-byte reply to LINK_STATUS, one byte per field.
namespace kova::protocol {

inline constexpr std::size_t kLinkStatusSize = 6;

namespace linkstatuspos {
inline constexpr std::size_t kInternalState = 0;
inline constexpr std::size_t kFramesQueuedForReception = 1;
inline constexpr std::size_t kFramesQueuedForTransmission = 2;
inline constexpr std::size_t kTransmitBufferFree = 3;
inline constexpr std::size_t kReceiverHalted = 4;
inline constexpr std::size_t kPollMode = 5;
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
    "Internal state:",
    "# frames queued for reception:",
    "Frames queued for transmission:",
    "Global transmit buffer free (1=yes):",
    "Receiver halted (1=yes):",
    "Poll mode (1=general, 0=specific):",
};

}  // namespace kova::protocol
