#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kova::hw {

// A hardware resource a driver says it occupies, as one partial descriptor of a resource list:
// a range of I/O ports or of memory, on the ISA bus or on a numbered PCI bus. Memory on a PCI
// bus is given by its bus address, as the card's base address registers hold it.
enum class ResourceKind : uint8_t { Port = 1, Memory = 3 };
enum class BusInterface : uint8_t { Isa = 1, Pci = 5 };

struct ResourceRange {
    ResourceKind kind = ResourceKind::Port;
    BusInterface interface = BusInterface::Isa;
    uint32_t busNumber = 0;
    uint64_t start = 0;
    uint64_t length = 0;
};

using ResourceList = std::vector<ResourceRange>;

// The answer to a claim. A conflicting claim is not recorded and leaves the claimant's
// earlier claim as it was; detail names what it collided with.
struct ClaimAnswer {
    bool conflict = false;
    std::string detail;
};

}  // namespace kova::hw
