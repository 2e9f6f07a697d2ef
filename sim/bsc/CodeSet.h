#pragma once

#include <cstdint>
#include <string_view>

// The two character codes a BSC line runs in, and the data-link control characters of each.
namespace kova::bsc {

enum class CodeSet : uint8_t { Ebcdic, Ascii };

// The control characters of one code. The two-character sequences ACK0, ACK1, WACK, RVI and
// DISC are DLE followed by the character named here; TTD is STX followed by ENQ.
struct ControlCharacters {
    uint8_t syn;
    uint8_t soh;
    uint8_t stx;
    uint8_t etx;
    uint8_t etb;
    uint8_t itb;
    uint8_t eot;
    uint8_t enq;
    uint8_t nak;
    uint8_t dle;
    uint8_t ack0;  // after DLE
    uint8_t ack1;  // after DLE
    uint8_t wack;  // after DLE
    uint8_t rvi;   // after DLE
    uint8_t disc;  // after DLE
};

inline constexpr ControlCharacters kEbcdicControls{
    .syn = 0x32,
    .soh = 0x01,
    .stx = 0x02,
    .etx = 0x03,
    .etb = 0x26,
    .itb = 0x1F,
    .eot = 0x37,
    .enq = 0x2D,
    .nak = 0x3D,
    .dle = 0x10,
    .ack0 = 0x70,
    .ack1 = 0x61,
    .wack = 0x6B,
    .rvi = 0x7C,
    .disc = 0x37,
};

inline constexpr ControlCharacters kAsciiControls{
    .syn = 0x16,
    .soh = 0x01,
    .stx = 0x02,
    .etx = 0x03,
    .etb = 0x17,
    .itb = 0x1F,
    .eot = 0x04,
    .enq = 0x05,
    .nak = 0x15,
    .dle = 0x10,
    .ack0 = 0x30,
    .ack1 = 0x31,
    .wack = 0x3B,
    .rvi = 0x3C,
    .disc = 0x04,
};

constexpr const ControlCharacters &controlCharacters(CodeSet code) {
    return code == CodeSet::Ascii ? kAsciiControls : kEbcdicControls;
}

// Line fill around a transmission, the same in both codes: a leading PAD of alternating bits
// lets the receiving clock settle before the SYNs; trailing PADs of all ones follow the last
// character so that it leaves the transmitter whole before the line is turned round.
inline constexpr uint8_t kLeadingPad = 0x55;
inline constexpr uint8_t kTrailingPad = 0xFF;

constexpr std::string_view codeSetName(CodeSet code) {
    return code == CodeSet::Ascii ? "ASCII" : "EBCDIC";
}

}  // namespace kova::bsc
