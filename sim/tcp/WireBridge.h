#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "sim/bsc/FrameDecoder.h"
#include "sim/bsc/FrameEncoder.h"
#include "sim/tcp/WireScanner.h"

// Converts between the bursts of a simulated line and the byte stream of a TCP peer (see
// WireScanner.h for the stream). It holds no socket and no clock: the TCP end feeds it what
// the line delivered and what the peer sent, and sends what it gives back.
//
// Line to peer: each burst is decoded as a card receives one (bsc/FrameDecoder.h); every good
// frame goes out without SYNs, block check and PADs. A frame whose block check failed on a
// noisy line is not passed on: the peer hears nothing and its time-out runs, as it would
// after a damaged frame on a real line. ACK1 goes out as DLE ACK0, the only acknowledgement
// such peers use. An ENQ without a prefix that starts a transmission (the line was free)
// is a bid and goes out as SOH ENQ; one inside a transmission asks for the lost reply and
// goes out as a plain ENQ.
//
// Peer to line: each frame the scanner finds becomes one burst with two SYNs, a block check
// computed here and one PAD at each end, as a card sends it, so the card's protocol engine
// and its counters see an ordinary line. ITB blocks wait for the block that ends their
// transmission and go out with it. Because the peer never alternates its acknowledgements,
// its DLE ACK0 (or ACK1) is handed to the card as the acknowledgement the card waits for:
// ACK0 after the card's bid, then ACK1, ACK0, ... for the card's text blocks, starting again
// after each EOT. A block the card sends again (after a NAK or a lost answer) waits for the
// same acknowledgement as before. A text block from the peer in answer to the card's block
// passes unchanged: the card's engine takes it as a conversational reply, and so does this
// bridge. A card's ENQ that follows its own unanswered or refused bid is a bid again.
namespace kova::sim::tcp {

class WireBridge {
  public:
    WireBridge(bsc::CodeSet code, std::size_t maxTextLength);

    // A burst the line delivered to the TCP end: the bytes for the peer.
    std::vector<uint8_t> fromLine(std::span<const uint8_t> burst);
    // Bytes from the peer: the bursts for the line, in order.
    std::vector<std::vector<uint8_t>> fromWire(std::span<const uint8_t> bytes);
    // A new connection: partial frames on both sides are forgotten and the line is free.
    void reset();

    uint64_t droppedWireBytes() const { return scanner_.droppedBytes(); }
    uint64_t framesToPeer() const { return framesToPeer_; }
    uint64_t framesFromPeer() const { return framesFromPeer_; }

  private:
    std::vector<uint8_t> burstFor(const bsc::Frame &frame);
    void lineFreed();

    bsc::CodeSet code_;
    bsc::FrameDecoder decoder_;
    bsc::FrameEncoder encoder_;
    WireScanner scanner_;
    std::vector<bsc::Frame> itbBlocks_;

    bool lineFree_ = true;
    bool bidOutstanding_ = false;  // the card's last frame was a bid not yet accepted
    bool textAcked_ = true;     // the card's last text block was acknowledged (or there was none)
    bool nextTextAck1_ = true;  // the acknowledgement the card's next new text block waits for
    bsc::FrameKind owedAck_ = bsc::FrameKind::Ack0;  // what the card waits for now
    uint64_t framesToPeer_ = 0;
    uint64_t framesFromPeer_ = 0;
};

}  // namespace kova::sim::tcp
