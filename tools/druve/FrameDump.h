#pragma once

#include <cstdint>
#include <span>
#include <string>

// The receiver's dump of a received frame: "Length: N" and then the bytes sixteen to a line,
// each line starting with the offset of its first byte ("%04X  "), each byte as "%02X ", "- "
// after the eighth byte of a line, every line ending with "\r\n". A frame of 0 bytes gives the
// length line and one empty line.
namespace kova::druve {

std::string frameDump(uint16_t length, std::span<const uint8_t> bytes);

}  // namespace kova::druve
