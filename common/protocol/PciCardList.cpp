/*
 * Reads and writes the fixed-size card list, a count followed by three 16-bit values per card.
 * Both directions limit the count before looping, so no entry beyond the record is touched.
 */
#include "common/protocol/PciCardList.h"

#include <algorithm>

#include "common/protocol/LittleEndian.h"

namespace kova::protocol {

namespace {

// Skips the two count bytes: card 1 starts at 8, and card 7 at 44 ends exactly at byte 50.
constexpr std::size_t entryOffset(std::size_t i) {
    return 2 + 6 * i;
}

}  // namespace

std::vector<PciCardEntry> decodePciCardList(std::span<const uint8_t> reply) {
    PciCardListBytes bytes{};
    // Extra bytes are dropped. The count is not checked against the reply's length: an 8-byte
    // reply that claims 3 cards yields one real entry and two all-zero ones.
    std::copy_n(reply.begin(), std::min(reply.size(), bytes.size()), bytes.begin());
    const std::size_t count = std::min<std::size_t>(getU16(bytes, 0), kPciCardListMax);
    std::vector<PciCardEntry> cards;
    for (std::size_t i = 0; i < count; ++i) {
        cards.push_back(PciCardEntry{getU16(bytes, entryOffset(i)),
                                     getU16(bytes, entryOffset(i) + 2),
                                     getU16(bytes, entryOffset(i) + 4)});
    }
    return cards;
}

PciCardListBytes encodePciCardList(std::span<const PciCardEntry> cards) {
    PciCardListBytes bytes{};
    const std::size_t count = std::min(cards.size(), kPciCardListMax);
    putU16(bytes, 0, static_cast<uint16_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        putU16(bytes, entryOffset(i), cards[i].bus);
        putU16(bytes, entryOffset(i) + 2, cards[i].slot);
        putU16(bytes, entryOffset(i) + 4, cards[i].cpuFlag);
    }
    return bytes;
}

}  // namespace kova::protocol
