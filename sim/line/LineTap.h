#pragma once

#include <cstdint>
#include <span>

// What a line shows an observer of its traffic (a capture): every transmission as it crossed
// the line, once, whoever sent it and whether anyone heard it.
namespace kova::sim::line {

class Line;

// The modem signals of a transmission, as seen at the moment it was sent.
enum CrossingSignal : uint8_t {
    kSenderDtr = 0x01,        // the sending end's DTR was raised
    kSenderCts = 0x02,        // CTS was not held low at the sending end
    kSenderCarrier = 0x04,    // the sending end saw carrier from another end
    kReceiverListens = 0x08,  // at least one other end listened (program attached, DTR raised,
                              // DCD not held low) and so received the transmission
};

// One transmission on a line.
struct Crossing {
    uint64_t startUs = 0;            // machine time its first bit went onto the line
    uint32_t bitsPerSecond = 0;      // the rate it was sent at
    unsigned sender = 0;             // index of the sending end in the line's "ends"
    std::span<const uint8_t> bytes;  // as the receiving ends got them, damage included
    uint32_t damagedBits = 0;        // bits the line's error rate corrupted
    bool lost = false;               // the line was cut: nobody received it
    uint8_t signals = 0;             // CrossingSignal bits
};

// Receives every transmission of a line. Called on the thread that transmits, with the line
// in the state the crossing describes; it must not call back into the line.
class LineTap {
  public:
    virtual ~LineTap() = default;
    virtual void crossed(const Line &line, const Crossing &crossing) = 0;
};

}  // namespace kova::sim::line
