#pragma once

#include <cstdint>
#include <vector>

#include "hw/Mapping.h"
#include "hw/Resources.h"

namespace kova::hw {

// Everything of the simulated machine that has a side effect, as a bus client reaches it:
// ports, the registers and faulty bytes of PCI cards, configuration space, translation,
// mapping checks and resource claims. Plain card memory never goes this way (MachineArena).
// Implemented over kovasim's socket (SocketMachineLink) and by a machine inside the calling
// process. Safe to call from several threads.
class MachineLink {
  public:
    virtual ~MachineLink() = default;
    virtual Result<uint8_t> portRead(uint16_t port) = 0;
    virtual Status portWrite(uint16_t port, uint8_t value) = 0;
    // A device access of width 1 or 4 bytes at a physical address the arena does not decode
    // as memory.
    virtual Result<uint32_t> deviceRead(PhysAddr address, unsigned width) = 0;
    virtual Status deviceWrite(PhysAddr address, unsigned width, uint32_t value) = 0;
    virtual Result<std::vector<uint8_t>> pciConfig(uint32_t bus, uint32_t slot) = 0;
    virtual Result<PhysAddr> translate(uint32_t bus, uint64_t busAddress) = 0;
    // Succeeds when base and length name device memory the machine lets a client map.
    virtual Status checkMapping(PhysAddr base, uint64_t length) = 0;
    virtual Result<ClaimAnswer> claim(uint32_t owner, const ResourceList &list) = 0;
    // Called after every memory access through the arena. A machine inside the process uses
    // it to let its processors see what was written and to run what is due; kovasim's
    // processors run on their own and need nothing.
    virtual void afterMemoryAccess() {}
    // True once the machine behind the link is gone; memory accesses through the arena then
    // fail instead of reading and writing a dead machine's memory. Optional.
    virtual bool lost() const { return false; }
};

}  // namespace kova::hw
