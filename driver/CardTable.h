#pragma once

#include <array>
#include <cstdint>

#include "common/protocol/DriverRequests.h"
#include "hw/Mapping.h"

namespace kova::driver {

inline constexpr uint16_t kHwTypeIsa = 380;
inline constexpr uint16_t kHwTypeT440 = 440;

// The T440 layout per CPU, as the driver uses it.
inline constexpr uint32_t kT440MemoryLength = 0x40000;
inline constexpr uint32_t kT440RegisterLength = 256;
inline constexpr uint32_t kT440ControlLength = 16;
inline constexpr uint64_t kT440ControlOffset = 0x80000;  // from the CPU's memory address
inline constexpr uint32_t kT440EnableRegisterA = 0x40;
inline constexpr uint32_t kT440EnableRegisterB = 0x44;
inline constexpr uint32_t kT440EnableBits = 0x3;

// An ISA card answers four I/O ports from its base: offset 0 processor control, 1 window
// base, 2 page register, 3 the T310E's run register. Port requests reach these and no other
// port of the machine.
inline constexpr uint32_t kIsaPortCount = 4;

// The remembered page of an ISA card when the driver does not know what its page register
// holds: the next access writes the register.
inline constexpr uint8_t kUnknownPage = 0xFF;

// One entry of the driver's card table. The names are the driver's own. Where the
// original fields held either a bus address or a mapping at different times, the two are
// kept apart here: the *Bus fields hold what the PCI scan read, the mappings what
// initialisation made of it.
struct CardEntry {
    uint16_t hw_type = kHwTypeIsa;
    // ISA: the mapped window. T440: the CPU's whole memory once initialised.
    hw::Mapping cardmem;
    uint32_t cardmem_bytes = 0;
    // ISA: the I/O port base.
    uint32_t portmem = 0;
    // T440: the mapped bridge registers and control register once initialised; a valid
    // control register mapping means the entry is initialised.
    hw::Mapping portmemRegisters;
    hw::Mapping stop_start_t440_register;
    // T440 before initialisation: the bus addresses of the CPU's memory and of the bridge
    // registers, as read from the base address registers.
    uint64_t cardmemBus = 0;
    uint64_t portmemBus = 0;

    uint16_t cardinstances = 0;
    uint8_t blockregistration = 0;
    uint8_t dont_use = 0;
    // For a dont_use T440 entry: the lower-numbered entry whose CPU it names again, whose
    // mappings serve it.
    int8_t repeats = -1;

    uint32_t reserve_port = 0;
    uint32_t reserve_mem = 0;
    uint16_t reserve_window_size = 0;
    uint32_t reserve_bus = 0;
    uint32_t reserve_slot = 0;
    uint32_t reserve_CPU = 0;
    uint8_t last_winnum = kUnknownPage;

    bool isIsa() const { return hw_type == kHwTypeIsa; }
    bool t440Initialised() const { return stop_start_t440_register.valid(); }
};

// The driver's table and its single values.
struct CardTable {
    std::array<CardEntry, protocol::kMaxCards> cards;
    uint16_t available_cards = 0;
    uint32_t AutoConfigT440 = 0;
    uint8_t adapterFound = 0;
    uint32_t BusNumber = 0;
    uint32_t SlotNumber = 0;
    uint32_t CPU = 0;
};

}  // namespace kova::driver
