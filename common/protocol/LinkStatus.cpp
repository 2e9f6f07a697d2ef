/*
 * Converts a link status reply to and from LinkStatus, byte by byte through getU8 and putU8. Both
 * directions take their offsets from linkstatuspos, so a field's place is set once for reading and
 * writing.
 */
#include "common/protocol/LinkStatus.h"

#include "common/protocol/LittleEndian.h"

namespace kova::protocol {

// A short span is no error: getU8 gives 0 for each missing byte, so an empty span decodes to a
// default LinkStatus.
LinkStatus decodeLinkStatus(std::span<const uint8_t> data) {
    LinkStatus s;
    s.internalState = getU8(data, linkstatuspos::kInternalState);
    s.framesQueuedForReception = getU8(data, linkstatuspos::kFramesQueuedForReception);
    s.framesQueuedForTransmission = getU8(data, linkstatuspos::kFramesQueuedForTransmission);
    s.transmitBufferFree = getU8(data, linkstatuspos::kTransmitBufferFree);
    s.receiverHalted = getU8(data, linkstatuspos::kReceiverHalted);
    s.pollMode = getU8(data, linkstatuspos::kPollMode);
    return s;
}

std::array<uint8_t, kLinkStatusSize> encodeLinkStatus(const LinkStatus &s) {
    std::array<uint8_t, kLinkStatusSize> data{};
    putU8(data, linkstatuspos::kInternalState, s.internalState);
    putU8(data, linkstatuspos::kFramesQueuedForReception, s.framesQueuedForReception);
    putU8(data, linkstatuspos::kFramesQueuedForTransmission, s.framesQueuedForTransmission);
    putU8(data, linkstatuspos::kTransmitBufferFree, s.transmitBufferFree);
    putU8(data, linkstatuspos::kReceiverHalted, s.receiverHalted);
    putU8(data, linkstatuspos::kPollMode, s.pollMode);
    return data;
}

}  // namespace kova::protocol
