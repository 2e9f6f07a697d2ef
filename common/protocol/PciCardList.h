#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The card list that the helper service conf440 returns for control code 0x22003C: the T440
// cards it found on the PCI buses. 50 bytes, little-endian:
//
//   offset 0        2 bytes  count of cards found
//   offset 2 + 6i   2 bytes  bus number of card i    (i = 0 to 7)
//   offset 4 + 6i   2 bytes  slot (PCI device) number of card i
//   offset 6 + 6i   2 bytes  CPU flag of card i: 1 when the card has CPU B as well
//
// At most 8 cards fit; a count above 8 is read as 8.
namespace kova::protocol {

inline constexpr uint32_t kIoctlListT440Cards = 0x22003C;
inline constexpr std::size_t kPciCardListSize = 50;
inline constexpr std::size_t kPciCardListMax = 8;
inline constexpr uint16_t kPciCardHasCpuB = 1;

struct PciCardEntry {
    uint16_t bus = 0;
    uint16_t slot = 0;
    uint16_t cpuFlag = 0;  // kPciCardHasCpuB offers CPU A and CPU B; any other value CPU A only

    friend bool operator==(const PciCardEntry &, const PciCardEntry &) = default;
};

using PciCardListBytes = std::array<uint8_t, kPciCardListSize>;

// The cards of a reply, the count cut to 8. A shorter reply is read as if zero-filled to 50
// bytes, so an empty or failed reply lists no card.
std::vector<PciCardEntry> decodePciCardList(std::span<const uint8_t> reply);

// The reply for a list of cards; cards past the eighth are left out, and the count says how
// many were written.
PciCardListBytes encodePciCardList(std::span<const PciCardEntry> cards);

}  // namespace kova::protocol
