#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hw/Mapping.h"
#include "hw/host/HostTree.h"

namespace kova::hw {

// PCI devices as sysfs shows them: a folder per function named "DDDD:BB:SS.F" (domain, bus,
// slot, function in hexadecimal) under /sys/bus/pci/devices, with
//   config     the configuration space: 256 bytes (4096 on PCI Express); a reader without
//              the privilege to read all of it gets only the first 64;
//   resource   one line per region, "0xSTART 0xEND 0xFLAGS" (physical addresses, END
//              inclusive, all zero for an unused region): the six base address registers
//              first, then the expansion ROM and bridge windows;
//   resourceN  the region N itself, to be mapped.
// The bus works on domain 0 and function 0 only, as the cards' driver names devices by bus
// and slot. A bus exists when /sys/class/pci_bus/0000:BB does.

inline constexpr size_t kPciConfigSize = 256;
inline constexpr uint64_t kResourceMemoryFlag = 0x200;  // the region is memory, not ports

std::string pciDeviceName(uint32_t bus, uint32_t slot);

struct PciRegion {
    uint64_t start = 0;
    uint64_t end = 0;  // inclusive
    uint64_t flags = 0;
    bool used() const { return end > start; }
    bool memory() const { return (flags & kResourceMemoryFlag) != 0; }
    uint64_t size() const { return end - start + 1; }
};

// One function 0 of domain 0, as found at open.
struct PciFunction {
    uint32_t bus = 0;
    uint32_t slot = 0;
    std::filesystem::path folder;
};

bool pciBusExists(const HostTree &tree, uint32_t bus);

// Every function 0 of domain 0 in the tree, in bus and slot order.
std::vector<PciFunction> listPciFunctions(const HostTree &tree);

// The first 256 bytes of a configuration space file. Refused when the file holds fewer or
// an unusual number of bytes (the message says when that is a missing privilege).
Result<std::vector<uint8_t>> readPciConfigFile(const std::filesystem::path &file);

// The regions of a resource file. Refused when a line cannot be read.
Result<std::vector<PciRegion>> readPciRegions(const std::filesystem::path &file);

// The bus address base address register n of a configuration space holds (its flag bits
// cleared; a 64-bit register includes the next one), or 0 for a port or unused register.
uint64_t pciMemoryBar(const std::vector<uint8_t> &config, unsigned n);

}  // namespace kova::hw
