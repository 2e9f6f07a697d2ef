#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hw/Resources.h"

namespace kova::driver {

// A resource list in the layout the driver reports it: a count of full descriptors (always
// 0 or 1 here), each with interface type, bus number, partial-list version, revision and
// count, then 16-byte partial descriptors of type, share disposition, flags, a 64-bit start
// and a 32-bit length. All fields little-endian.
//
//   0   u32 full descriptor count
//   4   u32 interface type (1 Isa, 5 PCIBus)
//   8   u32 bus number
//   12  u16 version (0), 14 u16 revision (0)
//   16  u32 partial descriptor count
//   20  partial descriptors: u8 type (1 port, 3 memory), u8 share (1 device-exclusive),
//       u16 flags (port: 1 I/O port; memory: 0 read-write), u64 start, u32 length
inline constexpr size_t kResourceListHeaderSize = 20;
inline constexpr size_t kPartialDescriptorSize = 16;

struct PartialResource {
    hw::ResourceKind kind;
    uint64_t start;
    uint32_t length;
};

std::vector<uint8_t> encodeResourceList(hw::BusInterface interface, uint32_t busNumber,
                                        std::span<const PartialResource> partials);
// The empty list (count 0, 36 bytes) that gives back what was reported.
std::vector<uint8_t> emptyResourceList();

// The claim a list stands for on the hardware bus.
hw::ResourceList claimOf(std::span<const uint8_t> list);

}  // namespace kova::driver
