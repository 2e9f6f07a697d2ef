#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/bsc/CodeSet.h"
#include "sim/bsc/Frame.h"

// The byte stream of a BSC line carried over TCP, as peers that speak BSC over a socket send
// it: raw BSC characters, each frame on its own, with no block check after a text block and
// no PAD before or after a frame. TCP has no frame boundaries, so the scanner finds each
// frame's end in the stream itself: a frame may come one byte per segment, or several frames
// in one segment.
//
//   ENQ, EOT, NAK                     one-character frames
//   SOH ENQ                           a line bid, taken as a plain ENQ
//   prefix ENQ                        an ENQ after up to 15 non-control characters
//   DLE ACK0|ACK1|WACK|RVI|EOT        two-character frames
//   STX ENQ                           TTD
//   [SOH heading] STX text ETX|ETB|ITB         a normal block, SYNs in it dropped as fill
//   [SOH heading] DLE STX text DLE ETX|ETB|ITB a transparent block: DLE DLE is one DLE of
//                                              text, DLE SYN is fill
//
// SYNs and PADs between frames are dropped. A block ended by ENQ (or DLE ENQ) was given up by
// its sender and is dropped; so is a block longer than the scanner keeps, and a character
// that has no place where it stands drops the frame it was part of. Dropped bytes are counted;
// nothing else comes of them, so a peer that sends garbage is simply not heard.
namespace kova::sim::tcp {

class WireScanner {
  public:
    explicit WireScanner(bsc::CodeSet code, std::size_t maxTextLength);

    // Takes received bytes in order; gives every frame they complete, each as the codec sees
    // a good frame (bsc/Frame.h).
    std::vector<bsc::Frame> push(std::span<const uint8_t> bytes);
    // Forgets a partial frame, as when the connection is made anew.
    void reset();

    // Bytes that belonged to no frame that was handed on.
    uint64_t droppedBytes() const { return dropped_; }

  private:
    enum class State : uint8_t {
        Hunt,
        Prefix,
        AfterSoh,
        Heading,
        HeadingAfterDle,
        AfterDle,
        AfterStx,
        Normal,
        Transparent,
        TransparentAfterDle,
    };

    std::optional<bsc::Frame> take(uint8_t byte);
    std::optional<bsc::Frame> onHunt(uint8_t byte);
    std::optional<bsc::Frame> onAfterDle(uint8_t byte);
    std::optional<bsc::Frame> onNormal(uint8_t byte);
    std::optional<bsc::Frame> onTransparentAfterDle(uint8_t byte);
    bool isControl(uint8_t byte) const;
    bool isEnding(uint8_t byte) const;
    void keep(uint8_t byte, std::vector<uint8_t> &into);
    std::optional<bsc::Frame> control(bsc::FrameKind kind);
    std::optional<bsc::Frame> endBlock(uint8_t ending);
    void drop();
    void startBlock(bool transparent);

    bsc::ControlCharacters cc_;
    std::size_t maxTextLength_;
    State state_ = State::Hunt;
    bsc::Frame frame_;
    std::size_t frameBytes_ = 0;  // bytes of the stream taken into the frame under way
    bool overflow_ = false;
    uint64_t dropped_ = 0;
};

// One frame as the wire convention sends it: no SYNs, no block check, no PADs; DLE doubled in
// transparent text. A frame with a bad status, or of the Unknown kind, gives nothing. An ENQ
// without a prefix goes out as a bid (SOH ENQ) when `asBid`, else as a plain ENQ.
std::vector<uint8_t> toWire(bsc::CodeSet code, const bsc::Frame &frame, bool asBid);

}  // namespace kova::sim::tcp
