#pragma once

#include <cstdint>

// The events the firmware reports in the notify word and its extension byte of every reply.
// An event is set when it happens and cleared once a reply has carried it to the host.
namespace kova::sim::bscv2 {

namespace notify {
inline constexpr uint16_t kTextReceived = 0x0001;     // a text block is ready for BSC_READ
inline constexpr uint16_t kTransmitDone = 0x0002;     // a written block was acknowledged
inline constexpr uint16_t kTransmitDiscard = 0x0004;  // a written block was given up
inline constexpr uint16_t kLinkChanged = 0x0008;      // the link opened or closed
inline constexpr uint16_t kModemChanged = 0x0010;     // DCD or CTS changed
inline constexpr uint16_t kReceiveDiscard = 0x0020;   // received text was dropped
}  // namespace notify

namespace notifyext {
inline constexpr uint8_t kBidCollision = 0x01;  // both stations bid at once
inline constexpr uint8_t kRviReceived = 0x02;   // the other station asked for the line
inline constexpr uint8_t kTtdReceived = 0x04;   // the other station delayed its text
inline constexpr uint8_t kReverseAbort = 0x08;  // the other station ended our transmission
}  // namespace notifyext

struct NotifyEvents {
    uint16_t word = 0;
    uint8_t extended = 0;

    void raise(uint16_t bits) { word |= bits; }
    void raiseExtended(uint8_t bits) { extended |= bits; }
};

}  // namespace kova::sim::bscv2
