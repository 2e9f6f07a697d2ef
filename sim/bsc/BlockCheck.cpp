/*
 * Computes the two block checks, the CRC through a table built at compile time, and compares them
 * with received bytes in line order.
 */
#include "sim/bsc/BlockCheck.h"

#include <algorithm>

namespace kova::bsc {

namespace {

constexpr std::array<uint16_t, 256> makeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        // Each entry is the CRC of one byte from a zero start, low bit first; entry 1 works out to
        // 0xC0C1.
        uint16_t crc = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<uint16_t>(crc >> 1);
        }
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = makeCrcTable();

}  // namespace

uint16_t crc16Update(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xFF]);
}

uint16_t crc16(std::span<const uint8_t> bytes) {
    uint16_t crc = 0;
    for (uint8_t b : bytes) {
        crc = crc16Update(crc, b);
    }
    return crc;
}

uint8_t lrc(std::span<const uint8_t> bytes) {
    uint8_t value = 0;
    for (uint8_t b : bytes) {
        value ^= b;
    }
    return value;
}

void BlockCheck::add(uint8_t byte) {
    if (kind_ == BlockCheckKind::Crc16) {
        value_ = crc16Update(value_, byte);
    } else {
        // The LRC stays in the low byte, since only eight-bit values are ever folded in after the
        // reset to 0.
        value_ = static_cast<uint16_t>(value_ ^ byte);
    }
}

std::array<uint8_t, 2> BlockCheck::bytes() const {
    // A CRC of 0xBB3D goes out as 0x3D, 0xBB.
    return {static_cast<uint8_t>(value_ & 0xFF), static_cast<uint8_t>(value_ >> 8)};
}

bool BlockCheck::matches(std::span<const uint8_t> received) const {
    const auto expected = bytes();
    // The size test must come first: it keeps std::equal from running past the two expected bytes.
    return received.size() == size() &&
           std::equal(received.begin(), received.end(), expected.begin());
}

}  // namespace kova::bsc
