#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/protocol/DriverRequests.h"
#include "driver/Driver.h"
#include "platform/Registry.h"
#include "sim/tests/SimTestMachine.h"
#include "tests/support/TempRoot.h"

namespace kova::driver::testing {

// The machine's bus as the driver sees it, with every port write and resource claim noted on
// the way through, so a test can tell what the driver did to the machine.
class RecordingBus : public hw::Bus {
public:
    explicit RecordingBus(hw::Bus &inner) : inner_(inner) {}

    struct PortWrite {
        uint16_t port;
        uint8_t value;
        bool operator==(const PortWrite &) const = default;
    };
    std::vector<PortWrite> portWrites;
    std::vector<std::pair<uint32_t, hw::ResourceList>> claims;

    platform::Result<hw::Mapping> map(hw::PhysAddr base, uint64_t length) override {
        return inner_.map(base, length);
    }
    platform::Result<uint8_t> portRead(uint16_t port) override { return inner_.portRead(port); }
    platform::Status portWrite(uint16_t port, uint8_t value) override {
        portWrites.push_back({port, value});
        return inner_.portWrite(port, value);
    }
    platform::Result<std::vector<uint8_t>> readPciConfig(uint32_t bus, uint32_t slot) override {
        return inner_.readPciConfig(bus, slot);
    }
    platform::Result<hw::PhysAddr> translateBusAddress(uint32_t bus, uint64_t address) override {
        return inner_.translateBusAddress(bus, address);
    }
    platform::Result<hw::ClaimAnswer> claimResources(uint32_t owner,
                                                     const hw::ResourceList &list) override {
        claims.emplace_back(owner, list);
        return inner_.claimResources(owner, list);
    }

private:
    hw::Bus &inner_;
};

// Log records, kept in memory.
struct CollectedLog : LogSink {
    std::vector<std::string> records;
    void append(std::string_view record) override { records.emplace_back(record); }
    // The messages without their time stamps.
    std::vector<std::string> messages() const;
};

// The device as a test provides it; either step can be made to fail.
struct TestDeviceHost : DeviceHost {
    bool failDevice = false;
    bool failLink = false;
    bool device = false;
    bool link = false;
    platform::Status createDevice() override;
    platform::Status createSymbolicLink() override;
    void deleteSymbolicLink() override { link = false; }
    void deleteDevice() override { device = false; }
};

// The standard test machine: two T380 cards ("a" at port 0x360 with its window at 0xD0000,
// "b" at 0x280 with its window at 0xCA000), a dual-CPU T440 ("p") on bus 2 slot 11, a network
// card on bus 0 slot 3, three PCI buses, PCI bus addresses seen 4 GB higher.
std::string standardMachine(const std::string &extra = "");

// A driver on an in-process machine, with the registry in a private root.
class DriverFixture : public ::testing::Test {
protected:
    // Builds the machine (standardMachine() unless given) and the driver; the registry is
    // filled by the test before start().
    void makeMachine(const std::string &machineFile = standardMachine());
    LoadResult start();

    // Registry values of one card's key, as the configurator writes them.
    void configureIsa(unsigned card, uint32_t port, uint32_t segment, uint32_t offset,
                      uint32_t size = 8192);
    void configureT440(unsigned card, uint32_t bus, uint32_t slot, uint32_t cpu);
    void setParameter(unsigned card, const std::string &name, uint32_t value);
    void setAutoConfig(uint32_t value);

    // Requests, as the library sends them. Each returns the reply; the helpers for the
    // registration requests return the result byte.
    platform::DeviceReply request(uint32_t code, std::vector<uint8_t> input, uint32_t outLength,
                                  std::vector<uint8_t> bulk = {});
    uint8_t registration(uint32_t code, unsigned card);
    uint8_t registerCard(unsigned card) { return registration(protocol::IOCTL_KOVA_REGISTER_CARD, card); }
    uint8_t deregisterCard(unsigned card) { return registration(protocol::IOCTL_KOVA_DEREGISTER_CARD, card); }
    uint8_t prepare(unsigned card) { return registration(protocol::IOCTL_KOVA_PREPARE_FOR_LOADING, card); }
    uint8_t loadComplete(unsigned card) { return registration(protocol::IOCTL_KOVA_LOAD_COMPLETE, card); }
    platform::DeviceReply byteRequest(uint32_t code, unsigned card, uint32_t offset, uint8_t value = 0);
    uint32_t getCards();

    // The handle the requests above arrive on.
    HandleId handle = Driver::kDriverHandle;

    testsupport::TempRoot root;
    platform::Registry registry;
    CollectedLog log;
    TestDeviceHost host;
    std::unique_ptr<sim::testing::TestMachine> machine;
    std::unique_ptr<RecordingBus> bus;
    std::unique_ptr<Driver> driver;
};

}  // namespace kova::driver::testing
