#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hw/Mapping.h"
#include "hw/Resources.h"

namespace kova::hw {

// The hardware bus as the driver, the library's direct mode and conf440 see it: physical
// memory ranges, I/O ports, PCI configuration space, bus address translation and resource
// claims. Which machine is behind it is the backend's business (see openBus). Every call is
// safe from several threads.
class Bus {
  public:
    virtual ~Bus() = default;

    // Maps length bytes of physical memory at base. Refused (an Error) when the range is not
    // device memory of the machine (it must lie wholly in the ISA memory area 0xA0000-0xFFFFF
    // or wholly inside one range of one PCI card) or when the machine fails the mapping.
    virtual Result<Mapping> map(PhysAddr base, uint64_t length) = 0;

    // One byte from or to an I/O port. A port no card answers reads 0xFF; a write to it is
    // lost. Neither is an error: it is what the bus does.
    virtual Result<uint8_t> portRead(uint16_t port) = 0;
    virtual Status portWrite(uint16_t port, uint8_t value) = 0;

    // The 256 bytes of PCI configuration space of function 0 of a device, or no bytes at all
    // when the bus does not exist. An empty slot reads as all ones (vendor 0xFFFF). A slot
    // above 31 is refused.
    virtual Result<std::vector<uint8_t>> readPciConfig(uint32_t bus, uint32_t slot) = 0;

    // The physical address at which a memory bus address of a PCI bus is seen.
    virtual Result<PhysAddr> translateBusAddress(uint32_t bus, uint64_t busAddress) = 0;

    // Claims a resource list for this bus client. owner tells apart the lists one client
    // holds at once (a driver reports one for itself and one for its device); a new claim of
    // the same owner replaces the earlier one and an empty list releases it. Everything a
    // client holds is released when it goes away. A conflict is any overlap with a range
    // another driver of the machine holds or another client claimed.
    virtual Result<ClaimAnswer> claimResources(uint32_t owner, const ResourceList &list) = 0;

    // Whether the machine behind the bus is there, and which attachment to it this is. A
    // backend that can lose its machine (the simulated machine's process ended or stopped
    // answering) reports the loss as an Error with kDeviceNotConnected, and attaches again
    // once a machine serves, under a new attachment number. From a loss on, every access
    // through a mapping made earlier fails, and so does every call, until the caller asks
    // here again. Claims do not survive a loss: whoever attaches again claims again.
    // Optional: a backend that cannot lose its machine always answers 1.
    virtual Result<uint64_t> attachment() { return uint64_t{1}; }
};

// The bus chosen by KOVA_BUS: "sim" (also when unset) connects to the simulated machine
// that kovasim serves under the system root; "host" is the real machine.
Result<std::unique_ptr<Bus>> openBus();

// True when the bus openBus() gives keeps needing CAP_SYS_RAWIO after it was opened (the host
// bus of the machine itself reaches ports by ioperm); every other bus has opened all it needs.
bool busKeepsNeedingRawIo();

}  // namespace kova::hw
