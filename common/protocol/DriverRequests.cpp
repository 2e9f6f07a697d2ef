/*
 * Packs and unpacks the driver's request buffers at fixed byte positions. Fields are written one
 * by one because the layouts have no padding, whereas a compiler may pad the structs.
 */
#include "common/protocol/DriverRequests.h"

#include "common/protocol/LittleEndian.h"

namespace kova::protocol {

std::array<uint8_t, ByteRequest::kSize> ByteRequest::encode() const {
    std::array<uint8_t, kSize> bytes{};
    putU8(bytes, 0, card);
    putU32(bytes, 1, offset);
    putU8(bytes, 5, value);
    return bytes;
}

std::optional<ByteRequest> ByteRequest::decode(std::span<const uint8_t> bytes) {
    // Only a short buffer is refused; bytes past the layout are ignored.
    if (bytes.size() < kSize) {
        return std::nullopt;
    }
    return ByteRequest{getU8(bytes, 0), getU32(bytes, 1), getU8(bytes, 5)};
}

std::array<uint8_t, BlockRequest::kSize> BlockRequest::encode() const {
    std::array<uint8_t, kSize> bytes{};
    putU32(bytes, 0, buffer);
    putU16(bytes, 4, count);
    putU32(bytes, 6, offset);
    putU8(bytes, 10, card);
    return bytes;
}

std::optional<BlockRequest> BlockRequest::decode(std::span<const uint8_t> bytes) {
    if (bytes.size() < kSize) {
        return std::nullopt;
    }
    // The values fill the members in declaration order, so reordering the struct's fields would
    // break this line.
    return BlockRequest{getU32(bytes, 0), getU16(bytes, 4), getU32(bytes, 6), getU8(bytes, 10)};
}

std::array<uint8_t, CardRequest::kSize> CardRequest::encode() const { return {card, result}; }

std::optional<CardRequest> CardRequest::decode(std::span<const uint8_t> bytes) {
    // This check also protects the direct indexing below.
    if (bytes.size() < kSize) {
        return std::nullopt;
    }
    return CardRequest{bytes[0], bytes[1]};
}

}  // namespace kova::protocol
