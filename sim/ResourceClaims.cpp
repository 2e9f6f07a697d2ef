/*
 * Grants or refuses claims on port and memory ranges. spans() first turns a resource list into
 * inclusive ranges as the machine sees them, and claim() compares these with the reserved ranges
 * and with what other clients hold. Only when no range conflicts is held_ changed, so a claim
 * takes effect whole or not at all.
 */
#include "sim/ResourceClaims.h"

#include <cstdio>

namespace kova::sim {

ResourceClaims::ResourceClaims(std::vector<AddressRange> reservedPorts,
                               std::vector<AddressRange> reservedMemory, uint64_t pciBusOffset)
    : reservedPorts_(std::move(reservedPorts)),
      reservedMemory_(std::move(reservedMemory)),
      pciBusOffset_(pciBusOffset) {}

// Ranges as the machine sees them: PCI memory at its physical address, empty ranges left out.
std::vector<hw::ClaimSpan> ResourceClaims::spans(const hw::ResourceList &list) const {
    std::vector<hw::ClaimSpan> out;
    for (const hw::ResourceRange &range : list) {
        if (range.length == 0) {
            continue;
        }
        bool port = range.kind == hw::ResourceKind::Port;
        uint64_t first = range.start;
        if (!port && range.interface == hw::BusInterface::Pci) {
            first += pciBusOffset_;
        }
        // The end is inclusive: start 0x3F8 with length 8 ends at 0x3FF. A range that would run
        // past the 64-bit space is cut at its top, since a wrapped end would lie below the start
        // and escape the overlap tests.
        uint64_t last =
            range.length - 1 > UINT64_MAX - first ? UINT64_MAX : first + range.length - 1;
        out.push_back({port, first, last});
    }
    return out;
}

hw::ClaimAnswer ResourceClaims::claim(uint64_t client, uint32_t owner,
                                      const hw::ResourceList &list) {
    std::vector<hw::ClaimSpan> wanted = spans(list);
    for (const hw::ClaimSpan &span : wanted) {
        for (const AddressRange &reserved : span.port ? reservedPorts_ : reservedMemory_) {
            // Both ends belong to a range, so sharing a single address is already a conflict.
            if (span.first <= reserved.last && reserved.first <= span.last) {
                return hw::driverConflict(span, {span.port, reserved.first, reserved.last});
            }
        }
        for (const auto &[holder, held] : held_) {
            if (holder.first == client) {
                continue;
            }
            for (const hw::ClaimSpan &other : held) {
                if (other.port == span.port && span.first <= other.last &&
                    other.first <= span.last) {
                    return hw::clientConflict(span, other);
                }
            }
        }
    }
    if (wanted.empty()) {
        held_.erase({client, owner});
    } else {
        held_[{client, owner}] = std::move(wanted);
    }
    return {};
}

void ResourceClaims::release(uint64_t client) {
    for (auto it = held_.begin(); it != held_.end();) {
        // erase() returns the following entry, which keeps the loop valid while it removes
        // entries.
        it = it->first.first == client ? held_.erase(it) : std::next(it);
    }
}

}  // namespace kova::sim
