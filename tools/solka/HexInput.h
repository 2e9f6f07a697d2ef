#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Result.h"

// How the tester reads its boxes.
namespace kova::solka {

// A station, address or fill-byte box: after leading blanks, its first one or two hexadecimal
// digits as one byte ("%2x"); nothing when the box holds no hexadecimal digit there.
std::optional<uint8_t> hexByteBox(std::string_view text);

// The text data box: tokens separated by blanks (runs of blanks count as one, leading and
// trailing blanks make no token); each token gives one byte, its first one or two hexadecimal
// digits, further characters ignored. A token that does not start with a hexadecimal digit is
// refused, naming the token. An empty text gives no bytes.
platform::Result<std::vector<uint8_t>> hexTextBytes(std::string_view text);

// The fill length box as the platform reads an unsigned number from a box: the whole text,
// blanks around it allowed, decimal digits only and within 32 bits; anything else reads as 0.
uint32_t unsignedBox(std::string_view text);

}  // namespace kova::solka
