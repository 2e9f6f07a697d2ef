#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/bsc/CodeSet.h"

// The block check that ends every text block on the line.
//
// CRC-16: polynomial x^16 + x^15 + x^2 + 1, computed bit-reflected (0xA001), starting from 0,
// with no final inversion; "123456789" gives 0xBB3D. It is sent low byte first. EBCDIC text
// and transparent ASCII text carry it.
//
// LRC: the exclusive-or of the same bytes, one byte. Normal (non-transparent) ASCII text
// carries it: every character's bits are checked by a longitudinal even parity, which for
// eight-bit characters is their exclusive-or.
//
// Which bytes are accumulated is the framing's business (FrameEncoder, FrameDecoder): the
// bytes after the SOH or STX that starts a transmission, up to and including the ETB, ETX or
// ITB that ends the block; never SYN fill, never the control DLEs of transparent text.
namespace kova::bsc {

uint16_t crc16Update(uint16_t crc, uint8_t byte);
uint16_t crc16(std::span<const uint8_t> bytes);
uint8_t lrc(std::span<const uint8_t> bytes);

enum class BlockCheckKind : uint8_t { Crc16, Lrc };

constexpr BlockCheckKind blockCheckKindFor(CodeSet code, bool transparent) {
    return code == CodeSet::Ascii && !transparent ? BlockCheckKind::Lrc : BlockCheckKind::Crc16;
}

// A running block check of one kind.
class BlockCheck {
  public:
    explicit BlockCheck(BlockCheckKind kind = BlockCheckKind::Crc16) : kind_(kind) {}

    BlockCheckKind kind() const { return kind_; }
    // Starts over with a (possibly different) kind.
    void reset(BlockCheckKind kind) {
        kind_ = kind;
        value_ = 0;
    }
    void add(uint8_t byte);
    void add(std::span<const uint8_t> bytes) {
        for (uint8_t b : bytes) {
            add(b);
        }
    }

    // Bytes on the line: 2 for the CRC, 1 for the LRC.
    std::size_t size() const { return kind_ == BlockCheckKind::Crc16 ? 2 : 1; }
    // The check as sent, CRC low byte first; only the first size() bytes count.
    std::array<uint8_t, 2> bytes() const;
    uint16_t value() const { return value_; }
    // True when `received` is exactly the check as it would be sent.
    bool matches(std::span<const uint8_t> received) const;

  private:
    BlockCheckKind kind_;
    uint16_t value_ = 0;
};

}  // namespace kova::bsc
