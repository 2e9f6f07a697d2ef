#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// OperationalStats: the reply to READ_OPERATIONAL_STATS, 42 unsigned 16-bit counters
// (84 bytes); counter i lies at byte offset 2i.
namespace kova::protocol {

inline constexpr std::size_t kOperationalCounterCount = 42;
inline constexpr std::size_t kOperationalStatsSize = 2 * kOperationalCounterCount;

// The frame types counted in both directions, in the record's order.
enum class FrameType : uint8_t { Enq, Ack0, Ack1, Wack, Eot, Etx, Etb, Itb, Rvi, Ttd, Nak };
inline constexpr std::size_t kFrameTypeCount = 11;

// The circuit assurance frame types counted in both directions, in the record's order.
enum class CamFrameType : uint8_t { Disc, IdAck0, IdEnq, Connect, Wack, Nak };
inline constexpr std::size_t kCamFrameTypeCount = 6;

// Counter indices.
namespace opstat {
inline constexpr std::size_t kReceivedFramesProcessed = 0;
inline constexpr std::size_t kMessageSyncsParsed = 1;
inline constexpr std::size_t kReceivedFramesInCam = 2;
inline constexpr std::size_t kConversationalRepliesReceived = 3;
inline constexpr std::size_t kEtxSentAsConversationalReply = 4;
inline constexpr std::size_t kFirstFrameSent = 5;          // 5..15, by FrameType
inline constexpr std::size_t kFirstCamFrameSent = 16;      // 16..21, by CamFrameType
inline constexpr std::size_t kFirstFrameReceived = 22;     // 22..32, by FrameType
inline constexpr std::size_t kFirstCamFrameReceived = 33;  // 33..38, by CamFrameType
inline constexpr std::size_t kTotalPolls = 39;             // sent (P) or received (S)
inline constexpr std::size_t kTotalGeneralPolls = 40;      // sent (P) or received (S)
inline constexpr std::size_t kTotalSelects = 41;           // sent (P) or received (S)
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
    "ENQ:", "ACK0:", "ACK1:", "WACK:", "EOT:", "ETX:", "ETB:", "ITB:", "RVI:", "TTD:", "NAK:",
};
inline constexpr std::array<std::string_view, kCamFrameTypeCount> kCamFrameTypeLabels = {
    "DISC:", "ID ACK0:", "ID ENQ:", "CONNECT:", "WACK:", "NAK:",
};

// Captions of the monitor's counter groups.
inline constexpr std::string_view kFrameTypeGroupCaption = "Frame type statistics";
inline constexpr std::string_view kCamGroupCaption = "CAM (Point-to-Point)";
inline constexpr std::string_view kMultipointGroupCaption = "Multipoint - Tx (P) / Rx (S)";

}  // namespace kova::protocol
