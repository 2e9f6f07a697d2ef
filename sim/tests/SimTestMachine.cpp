/*
 * Builds a simulated machine from text and gives tests short calls for ports, mappings and time.
 * Setup failures throw, while a failed port access is recorded as a test failure and the test goes
 * on.
 */
#include "sim/tests/SimTestMachine.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "firmware/ImageFormat.h"
#include "sim/MachineFile.h"

namespace kova::sim::testing {

TestMachine::TestMachine(const std::string &machineFile, MachineOptions options) {
    auto config = parseMachineFile(machineFile, "test.machine");
    if (!config) {
        throw std::runtime_error(config.error().message);
    }
    // The manual clock is already installed here, because the clock members are initialised before
    // the constructor body runs.
    auto machine = Machine::create(*config, std::move(options));
    if (!machine) {
        throw std::runtime_error(machine.error().message);
    }
    machine_ = std::move(*machine);
    bus_ = makeInProcessBus(*machine_);
}

void TestMachine::advance(uint32_t ms) {
    // Widened before multiplying; in 32 bits, anything above 4,294,967 ms would overflow.
    advanceUs(static_cast<uint64_t>(ms) * 1000);
}

void TestMachine::advanceUs(uint64_t us) {
    clock_.advanceMicroseconds(us);
    // Moving the clock runs nothing by itself; the poll does the due work.
    machine_->poll();
}

uint8_t TestMachine::in(uint16_t port) {
    auto value = bus_->portRead(port);
    EXPECT_TRUE(value.ok());
    return value.ok() ? *value : 0;
}

void TestMachine::out(uint16_t port, uint8_t value) {
    EXPECT_TRUE(bus_->portWrite(port, value).ok());
}

hw::Mapping TestMachine::map(hw::PhysAddr base, uint64_t length) {
    auto mapping = bus_->map(base, length);
    if (!mapping) {
        throw std::runtime_error(mapping.error().message);
    }
    return std::move(*mapping);
}

std::vector<uint8_t> releaseImage(const std::string &fileName) {
    if (auto named = firmware::releaseImage(fileName)) {
        return *firmware::buildImage(named->spec);
    }
    throw std::runtime_error("no release image " + fileName);
}

void placeImage(const CardMemory &memory, const std::vector<uint8_t> &image) {
    memory.write(firmware::kLoadOffset, image);
    // A jump to 0x0100, low byte first, where the image begins.
    const uint8_t jump[3] = {0xC3, 0x00, 0x01};
    memory.write(0x0000, jump);
    memory.write(0x0066, jump);
}

}  // namespace kova::sim::testing
