/*
 * Translates the mailbox block's header between bytes and fields, and guards the variable-length
 * data area behind it. Decoding and encoding use the same blockpos positions, so a field changed
 * in one must change in the other. CommandBlock holds the raw bytes as its only state; setHeader
 * and setPayload both write the length field, so the later call decides it.
 */
#include "common/protocol/CommandBlock.h"

#include <algorithm>

namespace kova::protocol {

std::string_view textEndName(TextEnd end) {
    switch (end) {
        case TextEnd::Etb:
            return "ETB";
        case TextEnd::Itb:
            return "ITB";
        // ETX shares the final return, so a value outside the enumeration also gets a name.
        case TextEnd::Etx:
            break;
    }
    return "ETX";
}

CommandHeader decodeCommandHeader(std::span<const uint8_t> bytes) {
    CommandHeader h;
    h.command = getU8(bytes, blockpos::kCommand);
    h.length = getU16(bytes, blockpos::kLength);
    h.returnCode = getU8(bytes, blockpos::kReturnCode);
    h.bscFlags = getU8(bytes, blockpos::kBscFlags);
    h.reserved5 = getU16(bytes, blockpos::kReserved5);
    h.notify = getU16(bytes, blockpos::kNotify);
    h.station = getU8(bytes, blockpos::kStation);
    h.pollAddress = getU8(bytes, blockpos::kPollAddress);
    h.selectAddress = getU8(bytes, blockpos::kSelectAddress);
    h.deviceAddress = getU8(bytes, blockpos::kDeviceAddress);
    h.notifyExtended = getU8(bytes, blockpos::kNotifyExtended);
    h.reserved14 = getU8(bytes, blockpos::kReserved14);
    return h;
}

std::array<uint8_t, kBlockHeaderSize> encodeCommandHeader(const CommandHeader &h) {
    std::array<uint8_t, kBlockHeaderSize> bytes{};
    putU8(bytes, blockpos::kCommand, h.command);
    putU16(bytes, blockpos::kLength, h.length);
    putU8(bytes, blockpos::kReturnCode, h.returnCode);
    putU8(bytes, blockpos::kBscFlags, h.bscFlags);
    putU16(bytes, blockpos::kReserved5, h.reserved5);
    putU16(bytes, blockpos::kNotify, h.notify);
    putU8(bytes, blockpos::kStation, h.station);
    putU8(bytes, blockpos::kPollAddress, h.pollAddress);
    putU8(bytes, blockpos::kSelectAddress, h.selectAddress);
    putU8(bytes, blockpos::kDeviceAddress, h.deviceAddress);
    putU8(bytes, blockpos::kNotifyExtended, h.notifyExtended);
    putU8(bytes, blockpos::kReserved14, h.reserved14);
    return bytes;
}

std::span<const uint8_t> CommandBlock::payload() const {
    // The length field can say up to 65535; a length of 5000 yields 4000 bytes.
    return data().first(std::min<std::size_t>(length(), kMaxBlockData));
}

// Replaces the 15 header bytes, including the reserved ones, and leaves the data area as it was.
void CommandBlock::setHeader(const CommandHeader &header) {
    const auto encoded = encodeCommandHeader(header);
    std::copy(encoded.begin(), encoded.end(), bytes_.begin());
}

bool CommandBlock::setPayload(std::span<const uint8_t> text) {
    // Checked before the first write, so a refused text leaves both data and length intact.
    if (text.size() > kMaxBlockData) {
        return false;
    }
    // Bytes of a longer earlier text stay behind the new one; only the length marks where the
    // current text ends.
    std::copy(text.begin(), text.end(), bytes_.begin() + blockpos::kData);
    setLength(static_cast<uint16_t>(text.size()));
    return true;
}

}  // namespace kova::protocol
