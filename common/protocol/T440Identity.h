#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/protocol/LittleEndian.h"

// How a T440 shows itself in PCI configuration space: vendor 0x11B0, device 0x0002, subsystem
// vendor 0x4B56. Its base address register 2 (offset 0x18) maps CPU B's memory and is zero on
// a card without CPU B.
namespace kova::protocol {

inline constexpr uint16_t kT440Vendor = 0x11B0;
inline constexpr uint16_t kT440Device = 0x0002;
inline constexpr uint16_t kT440SubsystemVendor = 0x4B56;
inline constexpr std::size_t kT440CpuBBaseAddress = 0x18;

constexpr bool isT440Config(std::span<const uint8_t> config) {
    return config.size() >= 0x30 && getU16(config, 0x00) == kT440Vendor &&
           getU16(config, 0x02) == kT440Device && getU16(config, 0x2C) == kT440SubsystemVendor;
}

constexpr bool t440HasCpuB(std::span<const uint8_t> config) {
    return config.size() >= kT440CpuBBaseAddress + 4 && getU32(config, kT440CpuBBaseAddress) != 0;
}

}  // namespace kova::protocol
