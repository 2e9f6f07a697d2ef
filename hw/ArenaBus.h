#pragma once

#include <memory>

#include "hw/Bus.h"
#include "hw/MachineArena.h"
#include "hw/MachineLink.h"

namespace kova::hw {

// The bus of the simulated machine as any of its clients uses it: card memory straight
// through the shared arena (no message per access), everything else through the link.
class ArenaBus : public Bus {
  public:
    ArenaBus(std::shared_ptr<MachineArena> arena, std::shared_ptr<MachineLink> link);

    Result<Mapping> map(PhysAddr base, uint64_t length) override;
    Result<uint8_t> portRead(uint16_t port) override;
    Status portWrite(uint16_t port, uint8_t value) override;
    Result<std::vector<uint8_t>> readPciConfig(uint32_t bus, uint32_t slot) override;
    Result<PhysAddr> translateBusAddress(uint32_t bus, uint64_t busAddress) override;
    Result<ClaimAnswer> claimResources(uint32_t owner, const ResourceList &list) override;

  private:
    std::shared_ptr<MachineArena> arena_;
    std::shared_ptr<MachineLink> link_;
};

}  // namespace kova::hw
