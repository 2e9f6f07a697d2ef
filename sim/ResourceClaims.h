#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hw/Resources.h"
#include "sim/MachineConfig.h"

namespace kova::sim {

// Who holds which ports and memory ranges of the machine. The claimant is a bus client and
// an owner number the client chooses; a new claim of the same claimant replaces its earlier
// one, an empty list releases it, and release() drops everything a client held (its
// connection ended, or it died). A claim conflicts when it overlaps a [reserved] range or a
// range another client holds; ranges of one client never conflict with each other. A
// conflicting claim is not recorded and leaves the claimant's earlier claim in place.
class ResourceClaims {
  public:
    ResourceClaims(std::vector<AddressRange> reservedPorts,
                   std::vector<AddressRange> reservedMemory, uint64_t pciBusOffset);

    hw::ClaimAnswer claim(uint64_t client, uint32_t owner, const hw::ResourceList &list);
    void release(uint64_t client);
    // Number of claimants holding ranges (for the control interface and tests).
    size_t holders() const { return held_.size(); }

  private:
    std::vector<hw::ClaimSpan> spans(const hw::ResourceList &list) const;

    std::vector<AddressRange> reservedPorts_;
    std::vector<AddressRange> reservedMemory_;
    uint64_t pciBusOffset_;
    std::map<std::pair<uint64_t, uint32_t>, std::vector<hw::ClaimSpan>> held_;
};

}  // namespace kova::sim
