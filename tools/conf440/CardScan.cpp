#include "tools/conf440/CardScan.h"

#include "common/protocol/LittleEndian.h"

namespace kova::conf440 {

namespace {

constexpr uint16_t kT440Vendor = 0x11B0;
constexpr uint16_t kT440Device = 0x0002;
constexpr uint16_t kT440SubsystemVendor = 0x4B56;
constexpr std::size_t kCpuBBaseAddress = 0x18;
constexpr uint32_t kSlotsPerBus = 32;
constexpr uint32_t kBusCount = 256;

}  // namespace

bool isT440(std::span<const uint8_t> config) {
    return config.size() >= 0x30 && protocol::getU16(config, 0x00) == kT440Vendor &&
           protocol::getU16(config, 0x02) == kT440Device &&
           protocol::getU16(config, 0x2C) == kT440SubsystemVendor;
}

bool hasCpuB(std::span<const uint8_t> config) {
    return config.size() >= kCpuBBaseAddress + 4 && protocol::getU32(config, kCpuBBaseAddress) != 0;
}

std::vector<protocol::PciCardEntry> scanT440Cards(hw::Bus &bus) {
    std::vector<protocol::PciCardEntry> cards;
    for (uint32_t busNumber = 0; busNumber < kBusCount; ++busNumber) {
        for (uint32_t slot = 0; slot < kSlotsPerBus; ++slot) {
            auto config = bus.readPciConfig(busNumber, slot);
            if (!config || config->empty()) {
                return cards;
            }
            if (isT440(*config)) {
                cards.push_back(protocol::PciCardEntry{
                    static_cast<uint16_t>(busNumber), static_cast<uint16_t>(slot),
                    hasCpuB(*config) ? protocol::kPciCardHasCpuB : uint16_t{0}});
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
