/*
 * Answers the configurator's list request by reading the PCI configuration of slot after slot and
 * packing the T440 cards found into a fixed-size list. The request is checked before the bus is
 * touched, and each accepted request scans afresh, as no result is kept.
 */
#include "tools/conf440/CardScan.h"

#include "common/protocol/T440Identity.h"

namespace kova::conf440 {

namespace {

constexpr uint32_t kSlotsPerBus = 32;
constexpr uint32_t kBusCount = 256;

}  // namespace

std::vector<protocol::PciCardEntry> scanT440Cards(hw::Bus &bus) {
    std::vector<protocol::PciCardEntry> cards;
    for (uint32_t busNumber = 0; busNumber < kBusCount; ++busNumber) {
        for (uint32_t slot = 0; slot < kSlotsPerBus; ++slot) {
            auto config = bus.readPciConfig(busNumber, slot);
            if (!config || config->empty()) {
                // An empty slot on an existing bus must therefore still give bytes, or later cards
                // would be missed. With 3 buses, 96 slots are read and the read of bus 3, slot 0
                // ends the scan.
                return cards;
            }
            if (protocol::isT440Config(*config)) {
                // A card with two CPUs stays one entry, marked by a flag.
                cards.push_back(protocol::PciCardEntry{
                    static_cast<uint16_t>(busNumber), static_cast<uint16_t>(slot),
                    protocol::t440HasCpuB(*config) ? protocol::kPciCardHasCpuB : uint16_t{0}});
            }
        }
    }
    return cards;
}

platform::DeviceReply answerRequest(hw::Bus &bus, const platform::DeviceRequest &request) {
    platform::DeviceReply reply;
    if (request.controlCode != protocol::kIoctlListT440Cards) {
        reply.status = kStatusInvalidDeviceRequest;
        return reply;
    }
    if (request.outputLength < protocol::kPciCardListSize) {
        reply.status = kStatusBufferTooSmall;
        return reply;
    }
    const std::vector<protocol::PciCardEntry> cards = scanT440Cards(bus);
    const protocol::PciCardListBytes list = protocol::encodePciCardList(cards);
    reply.output.assign(list.begin(), list.end());
    reply.bytesReturned = static_cast<uint32_t>(list.size());
    return reply;
}

}  // namespace kova::conf440
