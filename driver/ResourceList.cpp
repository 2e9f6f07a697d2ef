/*
 * Packs resource ranges into a flat byte list and reads such a list back into ranges. Writer and
 * reader share one layout, a header followed by descriptors of fixed size, so an offset changed in
 * one must change in the other.
 */
#include "driver/ResourceList.h"

#include "common/protocol/LittleEndian.h"

namespace kova::driver {

using protocol::getU32;
using protocol::putU16;
using protocol::putU32;
using protocol::putU8;

std::vector<uint8_t> encodeResourceList(hw::BusInterface interface, uint32_t busNumber,
                                        std::span<const PartialResource> partials) {
    std::vector<uint8_t> list(kResourceListHeaderSize + kPartialDescriptorSize * partials.size());
    // claimOf takes a zero here to mean that the list claims nothing.
    putU32(list, 0, 1);
    putU32(list, 4, static_cast<uint32_t>(interface));
    putU32(list, 8, busNumber);
    putU16(list, 12, 0);
    putU16(list, 14, 0);
    putU32(list, 16, static_cast<uint32_t>(partials.size()));
    for (size_t i = 0; i < partials.size(); ++i) {
        size_t at = kResourceListHeaderSize + i * kPartialDescriptorSize;
        const PartialResource &p = partials[i];
        putU8(list, at, static_cast<uint8_t>(p.kind));
        putU8(list, at + 1, 1);
        putU16(list, at + 2, p.kind == hw::ResourceKind::Port ? 1 : 0);
        // The 64-bit start is stored low half first: 0x120000000 becomes 0x20000000 here and 1 in
        // the next field.
        putU32(list, at + 4, static_cast<uint32_t>(p.start));
        putU32(list, at + 8, static_cast<uint32_t>(p.start >> 32));
        putU32(list, at + 12, p.length);
    }
    return list;
}

// The zero first word makes claimOf return an empty claim, although there is room for one
// descriptor.
std::vector<uint8_t> emptyResourceList() {
    return std::vector<uint8_t>(kResourceListHeaderSize + kPartialDescriptorSize, 0);
}

hw::ResourceList claimOf(std::span<const uint8_t> list) {
    hw::ResourceList claim;
    if (getU32(list, 0) == 0) {
        return claim;
    }
    auto interface = static_cast<hw::BusInterface>(getU32(list, 4));
    uint32_t bus = getU32(list, 8);
    uint32_t count = getU32(list, 16);
    for (uint32_t i = 0; i < count; ++i) {
        size_t at = kResourceListHeaderSize + i * kPartialDescriptorSize;
        // The count comes from the list itself, so a descriptor that does not fit whole ends the
        // loop, and the ranges before it are kept.
        if (at + kPartialDescriptorSize > list.size()) {
            break;
        }
        hw::ResourceRange range;
        range.kind = static_cast<hw::ResourceKind>(list[at]);
        range.interface = interface;
        range.busNumber = bus;
        // The high half is widened before the shift, because shifting a 32-bit value by 32 is
        // undefined.
        range.start = getU32(list, at + 4) | static_cast<uint64_t>(getU32(list, at + 8)) << 32;
        range.length = getU32(list, at + 12);
        claim.push_back(range);
    }
    return claim;
}

}  // namespace kova::driver
