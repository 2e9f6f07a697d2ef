// Filling the card table from the registry at driver start.

#include <array>

#include "driver/Driver.h"

namespace kova::driver {

namespace {

// The card key names, "kova0" to "kova15".
constexpr std::array<const char *, protocol::kMaxCards> fool_proof = {
    "kova0", "kova1", "kova2",  "kova3",  "kova4",  "kova5",  "kova6",  "kova7",
    "kova8", "kova9", "kova10", "kova11", "kova12", "kova13", "kova14", "kova15"};

}  // namespace

// The modulo keeps the index inside the name table, so a card number past the end wraps round to
// an existing key instead of reading beyond the array.
std::string Driver::FormRegistryPath(uint8_t card) {
    return std::string(kParametersKey) + "\\" + fool_proof[card % protocol::kMaxCards];
}

// AutoConfigT440 picks the source of the card table. With 1, the board search supplies the bus,
// slot and CPU of card 0, the only card configured. With 0, each card's own registry key is read,
// first as a T440 and then as a card with a port and a memory window.
void Driver::LoadParameters() {
    // A missing value fails the query and leaves the target at 0.
    uint32_t autoConfig = 0;
    platform::RegQueryEntry auto_config_T440_table[] = {{"AutoConfigT440", &autoConfig}};
    (void)registry_.queryRequired(kParametersKey, auto_config_T440_table);
    // Only the low 16 bits count, so 0x10001 selects the board search just as 1 does.
    table_.AutoConfigT440 = autoConfig & 0xFFFF;

    if (table_.AutoConfigT440 == 1) {
        FindBoards();
        if (!table_.adapterFound) {
            return;  // DriverEntry logs the failure and fails the start
        }
        for (unsigned n = 0; n < protocol::kMaxCards; ++n) {
            CardEntry &entry = table_.cards[n];
            entry.dont_use = n == 0 ? 0 : 1;
            entry.stop_start_t440_register = hw::Mapping();
            entry.blockregistration = 0;
            entry.cardmem = hw::Mapping();
            entry.cardinstances = 0;
        }
        // Bit n of this mask stands for card n, so 1 means card 0 alone.
        table_.available_cards = 1;
        CardEntry &card0 = table_.cards[0];
        card0.hw_type = kHwTypeT440;
        card0.reserve_bus = table_.BusNumber;
        card0.reserve_slot = table_.SlotNumber;
        card0.reserve_CPU = table_.CPU;
        return;
    }
    if (table_.AutoConfigT440 != 0) {
        return;  // any other value configures no card
    }

    for (unsigned n = 0; n < protocol::kMaxCards; ++n) {
        CardEntry &entry = table_.cards[n];
        entry.cardinstances = 0;
        entry.blockregistration = 0;
        entry.dont_use = 0;
        entry.cardmem = hw::Mapping();
        entry.stop_start_t440_register = hw::Mapping();
        const std::string key = FormRegistryPath(static_cast<uint8_t>(n));

        uint32_t bus = 0, slot = 0, cpu = 0;
        platform::RegQueryEntry rtable440[] = {
            {"BusNumber", &bus}, {"SlotNumber", &slot}, {"CPU", &cpu}};
        // One missing value fails the whole query, so a key with a bus and slot but no CPU does
        // not make the card a T440.
        if (registry_.queryRequired(key, rtable440).ok()) {
            entry.hw_type = kHwTypeT440;
            table_.available_cards |= static_cast<uint16_t>(1u << n);
            entry.reserve_bus = bus & 0xFFFF;
            entry.reserve_slot = slot & 0xFFFF;
            entry.reserve_CPU = cpu & 0xFFFF;
        }
        // The T440 settings win: a key that also has port and window values never gets them read.
        if (entry.hw_type == kHwTypeT440) {
            continue;
        }
        uint32_t port = 0, segment = 0, offset = 0, size = 0;
        platform::RegQueryEntry rtable[] = {{"io_port", &port},
                                            {"window_segment", &segment},
                                            {"window_offset", &offset},
                                            {"window_size", &size}};
        if (registry_.queryRequired(key, rtable).ok()) {
            table_.available_cards |= static_cast<uint16_t>(1u << n);
            entry.reserve_port = port;
            // A real-mode segment counts in units of 16 bytes, so segment 0xD000 with offset 0x100
            // gives the address 0xD0100.
            entry.reserve_mem = segment * 16 + offset;
            entry.reserve_window_size = static_cast<uint16_t>(size & 0xFFFF);
        }
    }
}

}  // namespace kova::driver
