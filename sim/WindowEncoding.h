#pragma once

#include <cstdint>
#include <optional>

// The window base register (port offset 1) of the Z80 cards, in its two encodings. Both
// place an 8 KB window anywhere on an 8 KB boundary in the segments 0xA0000, 0xC0000,
// 0xD0000 and 0xE0000; a segment selects a two-bit code and the address bits 13 to 15 go
// into the low bits.
//
//   T380:        bits 3-4 segment (A 0x00, C 0x10, D 0x08, E 0x18), bits 0-2 address bits
//                13-15, bits 5-7 ignored. The card always decodes its window.
//   T310 family: bits 4-5 segment (A 0x10, C 0x20, D 0x00, E 0x30), bits 1-3 address bits
//                13-15, bit 0 window enable (the window is decoded only while it is 1),
//                bits 6-7 ignored.
//
// Examples: 0xD0000 is 0x08 on a T380 and 0x01 on a T310 family card; 0xCA000 is 0x15 and
// 0x2B.
namespace kova::sim {

// The value a loader writes for address (nothing for a segment the card cannot decode).
std::optional<uint8_t> encodeT380Window(uint32_t address);
std::optional<uint8_t> encodeT310Window(uint32_t address);

// The window's physical address for a register value (nothing: no window is decoded).
uint32_t decodeT380Window(uint8_t value);
std::optional<uint32_t> decodeT310Window(uint8_t value);

// True when an 8 KB window can sit at address on every Z80 card.
bool validWindowAddress(uint32_t address);

}  // namespace kova::sim
