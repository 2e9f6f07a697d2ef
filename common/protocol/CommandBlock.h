#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "lib/include/vexa32mc_bsc.h"

#include "common/protocol/LittleEndian.h"

// The mailbox command block: a 15-byte header and at most 4000 data bytes, as a host program
// holds it and as it is copied to and from card memory. 16-bit fields are little-endian.
namespace kova::protocol {

// Where the mailbox lies in card memory.
inline constexpr uint32_t kMailboxFlagOffset = VEXA_MAILBOX_FLAG;   // 1: command handed over; 0: reply ready
inline constexpr uint32_t kMailboxBlockOffset = VEXA_MAILBOX_BLOCK;  // the block header
inline constexpr uint32_t kMailboxDataOffset = VEXA_MAILBOX_DATA;   // the block data

inline constexpr std::size_t kBlockHeaderSize = VEXA_BLOCK_HEADER_SIZE;
inline constexpr std::size_t kMaxBlockData = VEXA_BLOCK_MAX_DATA;
inline constexpr std::size_t kMaxBlockSize = kBlockHeaderSize + kMaxBlockData;  // 4015

// Byte positions of the header fields within the block.
namespace blockpos {
inline constexpr std::size_t kCommand = VEXA_BLOCK_COMMAND;     // u8
inline constexpr std::size_t kLength = VEXA_BLOCK_LENGTH;      // u16: data bytes sent, then data bytes of the reply
inline constexpr std::size_t kReturnCode = VEXA_BLOCK_RETURN_CODE;  // u8
inline constexpr std::size_t kBscFlags = VEXA_BLOCK_BSC_FLAGS;    // u8: text flags, see bscflags
inline constexpr std::size_t kReserved5 = VEXA_BLOCK_RESERVED5;   // u16: no host program sets or reads it
inline constexpr std::size_t kNotify = VEXA_BLOCK_NOTIFY;      // u16: firmware notification word
inline constexpr std::size_t kStation = VEXA_BLOCK_STATION;     // u8
inline constexpr std::size_t kPollAddress = VEXA_BLOCK_POLL_ADDRESS;     // u8
inline constexpr std::size_t kSelectAddress = VEXA_BLOCK_SELECT_ADDRESS;   // u8
inline constexpr std::size_t kDeviceAddress = VEXA_BLOCK_DEVICE_ADDRESS;   // u8
inline constexpr std::size_t kNotifyExtended = VEXA_BLOCK_NOTIFY_EXTENDED;  // u8: extension byte of notify
inline constexpr std::size_t kReserved14 = VEXA_BLOCK_RESERVED14;      // u8: no host program sets or reads it
inline constexpr std::size_t kData = VEXA_BLOCK_DATA;            // first data byte
}  // namespace blockpos

// The bits of bsc_flags: in for BSC_WRITE, out for BSC_READ. A block with neither the ETB nor
// the ITB bit ends with ETX.
namespace bscflags {
inline constexpr uint8_t kTransparent = VEXA_BSC_FLAG_TRANSPARENT;
inline constexpr uint8_t kEtb = VEXA_BSC_FLAG_ETB;
inline constexpr uint8_t kItb = VEXA_BSC_FLAG_ITB;
}  // namespace bscflags

// How a text block ends on the line.
enum class TextEnd : uint8_t { Etx, Etb, Itb };

// The ending a bsc_flags byte names. ETB wins when both the ETB and the ITB bit are set, which
// is the order in which the tools read the bits.
constexpr TextEnd textEndFromFlags(uint8_t flags) {
    if (flags & bscflags::kEtb) {
        return TextEnd::Etb;
    }
    if (flags & bscflags::kItb) {
        return TextEnd::Itb;
    }
    return TextEnd::Etx;
}

constexpr bool transparentFromFlags(uint8_t flags) {
    return (flags & bscflags::kTransparent) != 0;
}

// The bsc_flags byte for a block: only the bits above, the others 0.
constexpr uint8_t bscFlagsFor(bool transparent, TextEnd end) {
    uint8_t flags = transparent ? bscflags::kTransparent : 0;
    if (end == TextEnd::Etb) {
        flags |= bscflags::kEtb;
    } else if (end == TextEnd::Itb) {
        flags |= bscflags::kItb;
    }
    return flags;
}

// "ETX", "ETB" or "ITB".
std::string_view textEndName(TextEnd end);

// The header, field by field. Decoded from and encoded to the 15 header bytes.
struct CommandHeader {
    uint8_t command = 0;
    uint16_t length = 0;
    uint8_t returnCode = 0;
    uint8_t bscFlags = 0;
    uint16_t reserved5 = 0;
    uint16_t notify = 0;
    uint8_t station = 0;
    uint8_t pollAddress = 0;
    uint8_t selectAddress = 0;
    uint8_t deviceAddress = 0;
    uint8_t notifyExtended = 0;
    uint8_t reserved14 = 0;

    bool operator==(const CommandHeader &) const = default;
};

// Reads the header from the first 15 bytes (bytes past the end of a shorter span read as 0).
CommandHeader decodeCommandHeader(std::span<const uint8_t> bytes);
std::array<uint8_t, kBlockHeaderSize> encodeCommandHeader(const CommandHeader &header);

// A whole command block of 4015 bytes, zero when made. Host programs keep one, set the fields
// a command needs, hand bytes() to the mailbox exchange and read the reply from the same
// block. Fields a command does not set keep what the previous reply left there.
class CommandBlock {
  public:
    std::span<uint8_t, kMaxBlockSize> bytes() { return bytes_; }
    std::span<const uint8_t, kMaxBlockSize> bytes() const { return bytes_; }
    uint8_t *raw() { return bytes_.data(); }
    const uint8_t *raw() const { return bytes_.data(); }

    // The data area, all 4000 bytes.
    std::span<uint8_t, kMaxBlockData> data() {
        return std::span<uint8_t, kMaxBlockSize>(bytes_).subspan<blockpos::kData>();
    }
    std::span<const uint8_t, kMaxBlockData> data() const {
        return std::span<const uint8_t, kMaxBlockSize>(bytes_).subspan<blockpos::kData>();
    }
    // The first length() data bytes, at most the 4000 the block holds, whatever length says.
    std::span<const uint8_t> payload() const;

    void clear() { bytes_.fill(0); }

    CommandHeader header() const { return decodeCommandHeader(bytes_); }
    void setHeader(const CommandHeader &header);

    uint8_t command() const { return bytes_[blockpos::kCommand]; }
    void setCommand(uint8_t code) { bytes_[blockpos::kCommand] = code; }
    uint16_t length() const { return getU16(bytes_, blockpos::kLength); }
    void setLength(uint16_t length) { putU16(bytes_, blockpos::kLength, length); }
    uint8_t returnCode() const { return bytes_[blockpos::kReturnCode]; }
    void setReturnCode(uint8_t code) { bytes_[blockpos::kReturnCode] = code; }
    uint8_t bscFlags() const { return bytes_[blockpos::kBscFlags]; }
    void setBscFlags(uint8_t flags) { bytes_[blockpos::kBscFlags] = flags; }
    uint16_t notify() const { return getU16(bytes_, blockpos::kNotify); }
    void setNotify(uint16_t notify) { putU16(bytes_, blockpos::kNotify, notify); }
    uint8_t station() const { return bytes_[blockpos::kStation]; }
    void setStation(uint8_t station) { bytes_[blockpos::kStation] = station; }
    uint8_t pollAddress() const { return bytes_[blockpos::kPollAddress]; }
    void setPollAddress(uint8_t address) { bytes_[blockpos::kPollAddress] = address; }
    uint8_t selectAddress() const { return bytes_[blockpos::kSelectAddress]; }
    void setSelectAddress(uint8_t address) { bytes_[blockpos::kSelectAddress] = address; }
    uint8_t deviceAddress() const { return bytes_[blockpos::kDeviceAddress]; }
    void setDeviceAddress(uint8_t address) { bytes_[blockpos::kDeviceAddress] = address; }
    uint8_t notifyExtended() const { return bytes_[blockpos::kNotifyExtended]; }
    void setNotifyExtended(uint8_t value) { bytes_[blockpos::kNotifyExtended] = value; }

    // Copies up to 4000 bytes into the data area and sets length to the number copied.
    // Returns false, changing nothing, when the text is longer than the data area.
    bool setPayload(std::span<const uint8_t> text);

    bool operator==(const CommandBlock &) const = default;

  private:
    std::array<uint8_t, kMaxBlockSize> bytes_{};
};

}  // namespace kova::protocol
