#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kova::munto {

// Numbers as the debugger's commands take them. A command word is a number only when all of
// it is one; anything else is refused (the command then shows its usage text).

// Addresses, data bytes, port values and window numbers: hexadecimal digits with an optional
// "0x" prefix, as a "%x" scan reads them, up to 0xFFFFFFFF.
std::optional<uint32_t> parseHex(std::string_view word);

// Port offsets: an optional sign, then decimal digits. Values beyond the 32-bit range are
// held at the nearest limit, so that they still count as out of range.
std::optional<int64_t> parseDecimal(std::string_view word);

// The card number argument of the command line: optional leading blanks and sign, then the
// decimal digits up to the first other character (none: 0), taken modulo 256.
uint8_t cardNumberArgument(std::string_view text);

}  // namespace kova::munto
