#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// CodeVersion: the reply to READ_CODE_VERSION, `length` bytes of text naming the firmware
// release, with no terminator.
namespace kova::protocol {

// The text as a reader shows it: the reply's `length` bytes (no more than `data` holds),
// terminated after them. Like the C string the loader prints, the text also ends at a zero
// byte within those bytes.
std::string decodeCodeVersion(std::span<const uint8_t> data, uint16_t length);

// The reply data for a version text: its bytes, no terminator, at most 4000 of them.
std::vector<uint8_t> encodeCodeVersion(std::string_view version);

}  // namespace kova::protocol
