#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "lib/include/vexa32mc_bsc.h"

// OperationalStats: the reply to READ_OPERATIONAL_STATS, 42 unsigned 16-bit counters
// (84 bytes); counter i lies at byte offset 2i.
namespace kova::protocol {

inline constexpr std::size_t kOperationalCounterCount = VEXA_OPSTATS_COUNTERS;
inline constexpr std::size_t kOperationalStatsSize = VEXA_OPSTATS_SIZE;

// The frame types counted in both directions, in the record's order.
enum class FrameType : uint8_t { Enq, Ack0, Ack1, Wack, Eot, Etx, Etb, Itb, Rvi, Ttd, Nak };
inline constexpr std::size_t kFrameTypeCount = VEXA_FRAME_TYPES;

// The circuit assurance frame types counted in both directions, in the record's order.
enum class CamFrameType : uint8_t { Disc, IdAck0, IdEnq, Connect, Wack, Nak };
inline constexpr std::size_t kCamFrameTypeCount = VEXA_CAM_FRAME_TYPES;

// Counter indices.
namespace opstat {
inline constexpr std::size_t kReceivedFramesProcessed = VEXA_OPSTATS_RX_FRAMES_PROCESSED;
inline constexpr std::size_t kMessageSyncsParsed = VEXA_OPSTATS_SYNCS_PARSED;
inline constexpr std::size_t kReceivedFramesInCam = VEXA_OPSTATS_RX_FRAMES_IN_CAM;
inline constexpr std::size_t kConversationalRepliesReceived = VEXA_OPSTATS_CONVERSATIONAL_REPLIES;
inline constexpr std::size_t kEtxSentAsConversationalReply = VEXA_OPSTATS_ETX_AS_CONVERSATIONAL_REPLY;
inline constexpr std::size_t kFirstFrameSent = VEXA_OPSTATS_FIRST_SENT;          // 5..15, by FrameType
inline constexpr std::size_t kFirstCamFrameSent = VEXA_OPSTATS_FIRST_CAM_SENT;      // 16..21, by CamFrameType
inline constexpr std::size_t kFirstFrameReceived = VEXA_OPSTATS_FIRST_RECEIVED;     // 22..32, by FrameType
inline constexpr std::size_t kFirstCamFrameReceived = VEXA_OPSTATS_FIRST_CAM_RECEIVED;  // 33..38, by CamFrameType
inline constexpr std::size_t kTotalPolls = VEXA_OPSTATS_TOTAL_POLLS;             // sent (P) or received (S)
inline constexpr std::size_t kTotalGeneralPolls = VEXA_OPSTATS_TOTAL_GENERAL_POLLS;      // sent (P) or received (S)
inline constexpr std::size_t kTotalSelects = VEXA_OPSTATS_TOTAL_SELECTS;           // sent (P) or received (S)
}  // namespace opstat

constexpr std::size_t sentCounterIndex(FrameType type) {
    return opstat::kFirstFrameSent + static_cast<std::size_t>(type);
}
constexpr std::size_t receivedCounterIndex(FrameType type) {
    return opstat::kFirstFrameReceived + static_cast<std::size_t>(type);
}
constexpr std::size_t sentCounterIndex(CamFrameType type) {
    return opstat::kFirstCamFrameSent + static_cast<std::size_t>(type);
}
constexpr std::size_t receivedCounterIndex(CamFrameType type) {
    return opstat::kFirstCamFrameReceived + static_cast<std::size_t>(type);
}

struct OperationalStats {
    std::array<uint16_t, kOperationalCounterCount> counters{};

    uint16_t &sent(FrameType type) { return counters[sentCounterIndex(type)]; }
    uint16_t sent(FrameType type) const { return counters[sentCounterIndex(type)]; }
    uint16_t &received(FrameType type) { return counters[receivedCounterIndex(type)]; }
    uint16_t received(FrameType type) const { return counters[receivedCounterIndex(type)]; }
    uint16_t &sent(CamFrameType type) { return counters[sentCounterIndex(type)]; }
    uint16_t sent(CamFrameType type) const { return counters[sentCounterIndex(type)]; }
    uint16_t &received(CamFrameType type) { return counters[receivedCounterIndex(type)]; }
    uint16_t received(CamFrameType type) const { return counters[receivedCounterIndex(type)]; }

    bool operator==(const OperationalStats &) const = default;
};

OperationalStats decodeOperationalStats(std::span<const uint8_t> data);
std::array<uint8_t, kOperationalStatsSize> encodeOperationalStats(const OperationalStats &stats);

// The monitor's label of counter `index` (0..41). The frame-type counters carry the type's
// label ("ENQ:") in both the transmit and the receive column; an index past the record gives
// an empty text.
std::string_view operationalStatsLabel(std::size_t index);

inline constexpr std::array<std::string_view, kFrameTypeCount> kFrameTypeLabels = {
    VEXA_FRAME_TYPE_LABELS};
inline constexpr std::array<std::string_view, kCamFrameTypeCount> kCamFrameTypeLabels = {
    VEXA_CAM_FRAME_TYPE_LABELS};

// Captions of the monitor's counter groups.
inline constexpr std::string_view kFrameTypeGroupCaption = VEXA_TEXT_FRAME_TYPE_GROUP;
inline constexpr std::string_view kCamGroupCaption = VEXA_TEXT_CAM_GROUP;
inline constexpr std::string_view kMultipointGroupCaption = VEXA_TEXT_MULTIPOINT_GROUP;

}  // namespace kova::protocol
