/*
 * Translates line bursts into peer bytes and peer bytes into line bursts, with one record of the
 * conversation that both directions update. fromLine notes in owedAck_ which acknowledgement the
 * card's last bid or block calls for, and fromWire puts that in place of the one the peer sent, so
 * the two must be called in the order things happened on the line. Frames from the peer go through
 * burstFor, which joins the saved ITB blocks to the block that ends them.
 */
#include "sim/tcp/WireBridge.h"

namespace kova::sim::tcp {

using bsc::Frame;
using bsc::FrameKind;
using protocol::TextEnd;

namespace {

// A transmission of ITB blocks longer than this is not from a sane peer; its blocks are
// dropped so that a flood of them cannot grow without bound.
constexpr std::size_t kMaxItbBlocks = 32;

}  // namespace

WireBridge::WireBridge(bsc::CodeSet code, std::size_t maxTextLength)
    : code_(code),
      decoder_(code, bsc::DecoderOptions{maxTextLength, 15}),
      encoder_(code, bsc::FrameOptions{1, 0, 1}),
      scanner_(code, maxTextLength) {}

// The frame counts run on across connections, and so does the dropped-byte count, which grows here
// by the bytes of a partial frame.
void WireBridge::reset() {
    decoder_.reset();
    scanner_.reset();
    itbBlocks_.clear();
    lineFreed();
}

// Runs for an EOT or DISC from either side as well as on reset. ACK0 answers the next bid, so the
// first text block after it must wait for ACK1.
void WireBridge::lineFreed() {
    lineFree_ = true;
    bidOutstanding_ = false;
    textAcked_ = true;
    nextTextAck1_ = true;
    owedAck_ = FrameKind::Ack0;
}

std::vector<uint8_t> WireBridge::fromLine(std::span<const uint8_t> burst) {
    std::vector<uint8_t> out;
    for (const Frame &frame : decoder_.push(burst)) {
        if (!frame.good()) {
            continue;
        }
        // Both flags still describe the frames before this one: a second ENQ straight after a bid
        // counts as a bid through bidOutstanding_, although the first one cleared lineFree_.
        bool bid =
            frame.kind == FrameKind::Enq && frame.text.empty() && (lineFree_ || bidOutstanding_);
        bidOutstanding_ = bid;
        Frame sent = frame;
        switch (frame.kind) {
            case FrameKind::Ack1:
                sent.kind = FrameKind::Ack0;
                lineFree_ = false;
                break;
            case FrameKind::Eot:
            case FrameKind::Disc:
                lineFreed();
                break;
            case FrameKind::Enq:
                if (bid) {
                    owedAck_ = FrameKind::Ack0;
                }
                lineFree_ = false;
                break;
            case FrameKind::Text:
                if (frame.end != TextEnd::Itb) {
                    // Only a new block moves the alternation on. The first block sets ACK1, its
                    // repeat before an acknowledgement keeps ACK1, and the next block after one
                    // sets ACK0.
                    if (textAcked_) {
                        owedAck_ = nextTextAck1_ ? FrameKind::Ack1 : FrameKind::Ack0;
                        nextTextAck1_ = !nextTextAck1_;
                    }
                    textAcked_ = false;
                }
                lineFree_ = false;
                break;
            default:
                lineFree_ = false;
                break;
        }
        std::vector<uint8_t> wire = toWire(code_, sent, bid);
        out.insert(out.end(), wire.begin(), wire.end());
        ++framesToPeer_;
    }
    // A burst always ends with its transmission: whatever is left is a frame cut short.
    decoder_.reset();
    return out;
}

std::vector<std::vector<uint8_t>> WireBridge::fromWire(std::span<const uint8_t> bytes) {
    std::vector<std::vector<uint8_t>> bursts;
    for (Frame &frame : scanner_.push(bytes)) {
        ++framesFromPeer_;
        bool ack = frame.kind == FrameKind::Ack0 || frame.kind == FrameKind::Ack1;
        if (ack) {
            frame.kind = owedAck_;
        }
        if (frame.kind == FrameKind::Eot || frame.kind == FrameKind::Disc) {
            lineFreed();
        } else if (ack || frame.kind == FrameKind::Text) {
            // Accepts the card's bid, or acknowledges its block (a text block as a
            // conversational reply).
            lineFree_ = false;
            bidOutstanding_ = false;
            textAcked_ = true;
        } else if (!bidOutstanding_) {
            // A NAK that refuses a bid does not get here, so bidOutstanding_ stays set and the
            // card's next ENQ still goes out as SOH ENQ.
            lineFree_ = false;
        }
        if (frame.kind == FrameKind::Text && frame.end == TextEnd::Itb) {
            if (itbBlocks_.size() >= kMaxItbBlocks) {
                itbBlocks_.clear();
                continue;
            }
            itbBlocks_.push_back(std::move(frame));
            continue;
        }
        std::vector<uint8_t> burst = burstFor(frame);
        if (!burst.empty()) {
            bursts.push_back(std::move(burst));
        }
    }
    return bursts;
}

std::vector<uint8_t> WireBridge::burstFor(const Frame &frame) {
    if (frame.kind == FrameKind::Enq) {
        // When the encoder gives no value the burst is empty, and fromWire leaves it out.
        return encoder_.enq(frame.text).value_or(std::vector<uint8_t>{});
    }
    if (frame.kind != FrameKind::Text) {
        itbBlocks_.clear();
        return encoder_.control(frame.kind);
    }
    std::vector<bsc::TextBlock> blocks;
    for (const Frame &block : itbBlocks_) {
        blocks.push_back(bsc::TextBlock{block.text, block.transparent, block.heading});
    }
    blocks.push_back(bsc::TextBlock{frame.text, frame.transparent, frame.heading});
    std::vector<uint8_t> burst = encoder_.text(blocks, frame.end).value_or(std::vector<uint8_t>{});
    itbBlocks_.clear();
    return burst;
}

}  // namespace kova::sim::tcp
