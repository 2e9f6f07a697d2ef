#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "sim/bsc/CodeSet.h"

// The status message of a multipoint tributary: a text block with the heading "%R" and four
// characters of text, the poll address and the device address of the station, then two
// status characters. Ours says only one thing: the device, which refused a selection (WACK)
// for lack of room, is ready to take text again. The status characters are two spaces.
namespace kova::sim::bscv2 {

inline constexpr std::size_t kStatusTextSize = 4;

constexpr std::array<uint8_t, 2> statusHeading(bsc::CodeSet code) {
    return code == bsc::CodeSet::Ebcdic ? std::array<uint8_t, 2>{0x6C, 0xD9}  // "%R"
                                        : std::array<uint8_t, 2>{0x25, 0x52};
}

constexpr std::array<uint8_t, kStatusTextSize> statusText(bsc::CodeSet code, uint8_t poll,
                                                          uint8_t device) {
    uint8_t ready = code == bsc::CodeSet::Ebcdic ? 0x40 : 0x20;  // a space
    return {poll, device, ready, ready};
}

inline bool isStatusHeading(bsc::CodeSet code, std::span<const uint8_t> heading) {
    auto expected = statusHeading(code);
    return heading.size() == expected.size() && heading[0] == expected[0] &&
           heading[1] == expected[1];
}

}  // namespace kova::sim::bscv2
