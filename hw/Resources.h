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

// A claimed range as the machine sees it: ports, or memory at its physical address; last is
// inclusive.
struct ClaimSpan {
    bool port = true;
    uint64_t first = 0;
    uint64_t last = 0;
};

// "ports 0x360-0x363", "memory 0xD0000-0xD1FFF".
std::string describeSpan(const ClaimSpan &span);

// The conflict answers every backend gives: with a range another driver of the machine
// holds (holder, when known, names that driver), and with a range another client claimed.
ClaimAnswer driverConflict(const ClaimSpan &wanted, const ClaimSpan &held,
                           const std::string &holder = {});
ClaimAnswer clientConflict(const ClaimSpan &wanted, const ClaimSpan &held);

}  // namespace kova::hw
