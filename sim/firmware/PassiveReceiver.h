#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/bsc/FrameDecoder.h"
#include "sim/firmware/FirmwareSettings.h"
#include "sim/firmware/Notify.h"
#include "sim/firmware/Statistics.h"
#include "sim/firmware/TextQueue.h"
#include "sim/line/Line.h"

// Passive receive: a card that is one more end of a point-to-point line listens to both
// directions of the exchange between the two other ends and never transmits.
//
// Each direction has its own frame decoder. A text block is delivered once the station it
// was sent to has taken it: when the frame that answers it from the other direction is a
// positive acknowledgement (ACK0, ACK1, WACK, RVI, or text as a conversational reply). A NAK
// or an EOT in answer drops it, since the sender repeats or abandons it; an ENQ of the sender
// (its answer was lost) keeps it waiting. So the tap delivers each block exactly as often as
// the receiving station accepted it, in the order the line carried them. Blocks that end with
// ITB wait for the answer to the block that ends their transmission.
//
// Streaming receive delivers text as its characters arrive instead: whatever has come of the
// block under way goes to the queue with kMoreFollows, and the rest of the block, with its
// ending, once it is complete; nothing waits for an answer. A block whose check then fails
// ends with kDamaged, and so does a block that comes to nothing (an empty last piece).
//
// Every reply to BSC_READ names the direction in the header's byte 14: the place of the
// sending end in the line's list of ends, counted from 1.
namespace kova::sim::bscv2 {

namespace passiveflags {
inline constexpr uint8_t kMoreFollows = 0x08;  // streaming: the block goes on
inline constexpr uint8_t kDamaged = 0x10;      // streaming: the block's check failed
}  // namespace passiveflags

class PassiveReceiver {
  public:
    PassiveReceiver(const FirmwareSettings &settings, Statistics &stats, NotifyEvents &events,
                    TextQueue &queue);

    // Drops what is half received, as when the link is opened or closed.
    void reset();
    // A whole transmission from one end.
    void arrived(const line::LinePort::FromEnd &burst);
    // Streaming: the characters of a transmission under way, as far as they have come.
    void arriving(const line::LinePort::FromEnd &soFar);

  private:
    struct Direction {
        std::string sender;
        uint8_t number = 0;
        bsc::FrameDecoder decoder;
        std::size_t fed = 0;        // characters of the transmission under way already decoded
        std::size_t delivered = 0;  // streaming: text of the block under way already queued
        std::vector<QueuedText> waiting;  // blocks waiting for the receiving station's answer
    };

    Direction &direction(const line::LinePort::FromEnd &burst);
    void feed(Direction &from, const std::vector<uint8_t> &bytes, std::size_t begin);
    void onFrame(Direction &from, const bsc::Frame &frame);
    void answered(Direction &sender, bool taken);
    void streamPartial(Direction &from);
    void streamEnd(Direction &from, const bsc::Frame &frame);
    void deliver(QueuedText block);

    const FirmwareSettings &settings_;
    Statistics &stats_;
    NotifyEvents &events_;
    TextQueue &queue_;
    std::vector<Direction> directions_;
};

}  // namespace kova::sim::bscv2
