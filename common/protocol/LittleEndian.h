#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Byte access for the system's wire and file layouts. Every multi-byte field of a command
// block, a reply record, a request buffer or a configuration file is little-endian and packed
// without gaps, so each layout is read and written field by field at fixed offsets with these
// helpers, never by casting a packed structure.
//
// Reads are tolerant: a byte that lies past the end of the span reads as 0. Records are
// decoded "at their fixed positions whatever length the reply gives", and a short buffer must
// never lead to a read outside it. Writes must fit: a write that does not fit changes nothing
// and returns false, so an encoder that sized its buffer wrongly cannot scribble past it.
namespace kova::protocol {

constexpr uint8_t getU8(std::span<const uint8_t> bytes, std::size_t offset) {
    return offset < bytes.size() ? bytes[offset] : 0;
}

// The byte at offset + index, or 0 when it lies past the end (also when the sum would wrap).
constexpr uint8_t byteAt(std::span<const uint8_t> bytes, std::size_t offset, std::size_t index) {
    return offset < bytes.size() && index < bytes.size() - offset ? bytes[offset + index] : 0;
}

constexpr uint16_t getU16(std::span<const uint8_t> bytes, std::size_t offset) {
    return static_cast<uint16_t>(byteAt(bytes, offset, 0) | (byteAt(bytes, offset, 1) << 8));
}

constexpr uint32_t getU32(std::span<const uint8_t> bytes, std::size_t offset) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(byteAt(bytes, offset, i)) << (8 * i);
    }
    return value;
}

constexpr bool putU8(std::span<uint8_t> bytes, std::size_t offset, uint8_t value) {
    if (offset >= bytes.size()) {
        return false;
    }
    bytes[offset] = value;
    return true;
}

constexpr bool putU16(std::span<uint8_t> bytes, std::size_t offset, uint16_t value) {
    if (offset > bytes.size() || bytes.size() - offset < 2) {
        return false;
    }
    bytes[offset] = static_cast<uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
    return true;
}

constexpr bool putU32(std::span<uint8_t> bytes, std::size_t offset, uint32_t value) {
    if (offset > bytes.size() || bytes.size() - offset < 4) {
        return false;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
    }
    return true;
}

}  // namespace kova::protocol
