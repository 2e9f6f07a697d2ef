// conf440's scan of the PCI buses and its answer, over a bus whose configuration space is
// given slot by slot.
#include <gtest/gtest.h>

#include <map>

#include "common/protocol/LittleEndian.h"
#include "tools/conf440/CardScan.h"

namespace kova::conf440 {
namespace {

using protocol::PciCardEntry;

// Builds 256 bytes of configuration space, little-endian, with just the four fields given here
// filled in. The rest stays zero, so a test card differs from another device only by these values.
std::vector<uint8_t> configOf(uint16_t vendor, uint16_t device, uint16_t subsystemVendor,
                              uint32_t cpuBBase) {
    std::vector<uint8_t> config(256, 0);
    (void)protocol::putU16(config, 0x00, vendor);
    (void)protocol::putU16(config, 0x02, device);
    (void)protocol::putU32(config, 0x18, cpuBBase);
    (void)protocol::putU16(config, 0x2C, subsystemVendor);
    return config;
}

// Answers configuration reads from a table of slots and logs each one, so a test can check both
// what the scan found and where it looked. The other bus operations refuse, so a scan that began
// to use them would get an error instead of made-up data.
class FakePciBus : public hw::Bus {
  public:
    explicit FakePciBus(uint32_t buses) : buses_(buses) {}
    void put(uint32_t bus, uint32_t slot, std::vector<uint8_t> config) {
        slots_[{bus, slot}] = std::move(config);
    }
    std::vector<std::pair<uint32_t, uint32_t>> reads;

    hw::Result<std::vector<uint8_t>> readPciConfig(uint32_t bus, uint32_t slot) override {
        reads.emplace_back(bus, slot);
        // An empty result, not an error, stands for a bus that does not exist; the scan ends on
        // it.
        if (bus >= buses_) {
            return std::vector<uint8_t>{};
        }
        auto found = slots_.find({bus, slot});
        // An empty slot on an existing bus reads as all ones, as on real PCI, so the scan must go
        // on to the next slot.
        return found != slots_.end() ? found->second : std::vector<uint8_t>(256, 0xFF);
    }
    hw::Result<hw::Mapping> map(hw::PhysAddr, uint64_t) override { return refused(); }
    hw::Result<uint8_t> portRead(uint16_t) override { return refused(); }
    hw::Status portWrite(uint16_t, uint8_t) override { return refused(); }
    hw::Result<hw::PhysAddr> translateBusAddress(uint32_t, uint64_t) override { return refused(); }
    hw::Result<hw::ClaimAnswer> claimResources(uint32_t, const hw::ResourceList &) override {
        return refused();
    }

  private:
    static platform::Error refused() {
        return platform::Error{platform::winerror::kInvalidFunction, "not used by conf440"};
    }
    uint32_t buses_;
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> slots_;
};

// The two cards differ only in the base address at 0x18: nonzero gives CPU flag 1 in the list,
// zero gives flag 0.
const std::vector<uint8_t> kDualCpu = configOf(0x11B0, 0x0002, 0x4B56, 0xE0100000);
const std::vector<uint8_t> kSingleCpu = configOf(0x11B0, 0x0002, 0x4B56, 0);

TEST(CardScanTest, ListsTheT440CardsInBusAndSlotOrderWithTheirCpuFlag) {
    FakePciBus bus(3);
    // Put in out of order, so the expected order has to come from the scan and not from the order
    // of the calls.
    bus.put(2, 11, kDualCpu);
    bus.put(0, 4, kSingleCpu);
    bus.put(0, 3, configOf(0x8086, 0x100E, 0x8086, 0));           // another device
    bus.put(1, 7, configOf(0x11B0, 0x0002, 0x1234, 0xE0000000));  // other subsystem vendor
    // Both near misses drop out: one has another vendor and device, the other matches these but
    // not the subsystem vendor.
    EXPECT_EQ(scanT440Cards(bus), (std::vector<PciCardEntry>{{0, 4, 0}, {2, 11, 1}}));
    // Buses 0 to 2 whole, then the first slot of bus 3, which does not exist.
    EXPECT_EQ(bus.reads.size(), 3u * 32 + 1);
    // Three buses of 32 slots are 96 reads, and the 97th, at bus 3 slot 0, ends the scan.
    EXPECT_EQ(bus.reads.back(), (std::pair<uint32_t, uint32_t>{3, 0}));
}

// The card sits on the last of 13 buses with empty ones before it, so buses without cards must not
// end the scan.
TEST(CardScanTest, AnswersTheListRequestWithFiftyBytes) {
    FakePciBus bus(13);
    bus.put(12, 0, kSingleCpu);
    platform::DeviceRequest request;
    request.controlCode = 0x22003C;
    request.outputLength = 50;
    const platform::DeviceReply reply = answerRequest(bus, request);
    EXPECT_EQ(reply.status, 0u);
    EXPECT_EQ(reply.bytesReturned, 50u);
    ASSERT_EQ(reply.output.size(), 50u);
    EXPECT_EQ(protocol::decodePciCardList(reply.output), (std::vector<PciCardEntry>{{12, 0, 0}}));
}

// The bus does hold a card, so the empty output comes from the refusal and not from an empty list.
// The second case is one byte short of the 50 needed; the first has room enough but the wrong
// code.
TEST(CardScanTest, RefusesOtherCodesAndShortBuffers) {
    FakePciBus bus(1);
    bus.put(0, 1, kDualCpu);
    struct Case {
        uint32_t code;
        uint32_t outputLength;
        uint32_t status;
    };
    for (const Case &c :
         {Case{0x220038, 50, kStatusInvalidDeviceRequest},
          Case{0x22003C, 49, kStatusBufferTooSmall}, Case{0, 0, kStatusInvalidDeviceRequest}}) {
        platform::DeviceRequest request;
        request.controlCode = c.code;
        request.outputLength = c.outputLength;
        const platform::DeviceReply reply = answerRequest(bus, request);
        EXPECT_EQ(reply.status, c.status) << std::hex << c.code;
        EXPECT_TRUE(reply.output.empty());
    }
}

// The limit of eight belongs to the answer, not to the scan: the scan returns all nine cards, and
// the reply drops slot 9, the last one found.
TEST(CardScanTest, NineCardsAnswerWithTheFirstEight) {
    FakePciBus bus(1);
    for (uint32_t slot = 1; slot <= 9; ++slot) {
        bus.put(0, slot, kSingleCpu);
    }
    EXPECT_EQ(scanT440Cards(bus).size(), 9u);
    platform::DeviceRequest request;
    request.controlCode = 0x22003C;
    request.outputLength = 50;
    const auto cards = protocol::decodePciCardList(answerRequest(bus, request).output);
    ASSERT_EQ(cards.size(), 8u);
    EXPECT_EQ(cards.back().slot, 8);
}

}  // namespace
}  // namespace kova::conf440
