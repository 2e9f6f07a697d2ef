// PCI discovery of the T440 and the reservation of the cards' resources.

#include <cstdio>

#include "common/protocol/LittleEndian.h"
#include "common/protocol/T440Identity.h"
#include "driver/Driver.h"
#include "driver/ResourceList.h"

namespace kova::driver {

namespace {

constexpr unsigned kSlotsPerBus = 32;

// The claims the driver holds on the bus: its own list (the ISA cards) and its device's
// list (the T440 CPUs).
constexpr uint32_t kDriverClaim = 0;
constexpr uint32_t kDeviceClaim = 1;

bool isT440(const std::vector<uint8_t> &config) {
    return protocol::isT440Config(config);
}

std::string formatted(const char *format, unsigned a, unsigned b) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Reports a list; the status and conflict flag the log message shows.
struct ReportOutcome {
    uint32_t status = STATUS_SUCCESS;
    uint32_t conflict = 0;
    bool ok() const { return status == STATUS_SUCCESS && conflict == 0; }
};

ReportOutcome report(hw::Bus &bus, uint32_t owner, const hw::ResourceList &claim) {
    auto answer = bus.claimResources(owner, claim);
    if (!answer) {
        return {STATUS_UNSUCCESSFUL, 0};
    }
    return {STATUS_SUCCESS, answer->conflict ? 1u : 0u};
}

}  // namespace

void Driver::FindBoards() {
    table_.adapterFound = 0;
    for (uint32_t busNumber = 0;; ++busNumber) {
        for (uint32_t slot = 0; slot < kSlotsPerBus; ++slot) {
            auto config = bus_.readPciConfig(busNumber, slot);
            if (!config || config->empty()) {
                return;  // the bus does not exist: buses are numbered without gaps
            }
            if (protocol::getU16(*config, 0) == 0xFFFF) {
                continue;
            }
            if (isT440(*config)) {
                table_.CPU = 0;
                table_.BusNumber = busNumber;
                table_.SlotNumber = slot;
                table_.adapterFound = 1;
                return;
            }
        }
    }
}

bool Driver::ReserveResources() {
    auto &cards = table_.cards;
    // Repeated entries: a port or window address already reported by a lower-numbered entry
    // is reported once; a T440 CPU named again is marked dont_use and served by the entry it
    // repeats.
    for (unsigned i = 0; i < protocol::kMaxCards; ++i) {
        if (!(table_.available_cards & (1u << i))) {
            continue;
        }
        for (unsigned j = 0; j < i; ++j) {
            if (cards[i].isIsa()) {
                if (cards[i].reserve_port != 0 && cards[j].reserve_port == cards[i].reserve_port) {
                    cards[i].reserve_port = 0;
                }
                if (cards[i].reserve_mem != 0 && cards[j].reserve_mem == cards[i].reserve_mem) {
                    cards[i].reserve_mem = 0;
                }
            } else if (!cards[j].isIsa() && !cards[i].dont_use &&
                       cards[j].reserve_bus == cards[i].reserve_bus &&
                       cards[j].reserve_slot == cards[i].reserve_slot &&
                       cards[j].reserve_CPU == cards[i].reserve_CPU) {
                cards[i].dont_use = 1;
                cards[i].repeats = static_cast<int8_t>(cards[j].repeats >= 0 ? cards[j].repeats : j);
            }
        }
    }

    if (table_.AutoConfigT440 == 0) {
        std::vector<PartialResource> isa;
        for (unsigned i = 0; i < protocol::kMaxCards; ++i) {
            if ((table_.available_cards & (1u << i)) && cards[i].isIsa() && cards[i].reserve_port != 0) {
                isa.push_back({hw::ResourceKind::Port, cards[i].reserve_port, kIsaPortCount});
            }
        }
        if (!isa.empty()) {
            for (unsigned i = 0; i < protocol::kMaxCards; ++i) {
                if ((table_.available_cards & (1u << i)) && cards[i].isIsa() && cards[i].reserve_mem != 0) {
                    isa.push_back({hw::ResourceKind::Memory, cards[i].reserve_mem, 8192});
                }
            }
            ReportOutcome outcome =
                report(bus_, kDriverClaim, claimOf(encodeResourceList(hw::BusInterface::Isa, 0, isa)));
            if (!outcome.ok()) {
                StartUpLog(formatted("ISA:Failed to assign resources %x or conflict %x. Deleting "
                                     "device and symbolic link...",
                                     outcome.status, outcome.conflict));
                return false;
            }
        }
    }

    // Each T440 CPU's memory is claimed for the device. The claims add up, so every CPU
    // reported stays claimed, not only the last one.
    hw::ResourceList t440Claimed;
    for (unsigned i = 0; i < protocol::kMaxCards; ++i) {
        CardEntry &entry = cards[i];
        if (entry.isIsa() || entry.dont_use) {
            continue;
        }
        auto config = bus_.readPciConfig(entry.reserve_bus, entry.reserve_slot);
        if (!config || !isT440(*config)) {
            StartUpLog(formatted("could not find T440 at Bus %d. SlotNumber %d!!!.", entry.reserve_bus,
                                 entry.reserve_slot));
            return false;
        }
        const uint32_t registerBase = protocol::getU32(*config, 0x10);
        const uint32_t memoryBase = protocol::getU32(*config, entry.reserve_CPU == 0 ? 0x14 : 0x18);
        PartialResource memory{hw::ResourceKind::Memory, memoryBase, kT440MemoryLength};
        hw::ResourceList list =
            claimOf(encodeResourceList(hw::BusInterface::Pci, entry.reserve_bus, {&memory, 1}));
        t440Claimed.insert(t440Claimed.end(), list.begin(), list.end());
        ReportOutcome outcome = report(bus_, kDeviceClaim, t440Claimed);
        if (!outcome.ok()) {
            StartUpLog(formatted("T440:Failed to assign resources %x or conflict %x. Deleting "
                                 "device and symbolic link...",
                                 outcome.status, outcome.conflict));
            return false;
        }
        entry.cardmemBus = memoryBase;
        entry.portmemBus = registerBase;
    }
    return true;
}

void Driver::FreeResources() {
    (void)bus_.claimResources(kDriverClaim, claimOf(emptyResourceList()));
    (void)bus_.claimResources(kDeviceClaim, {});
}

}  // namespace kova::driver
