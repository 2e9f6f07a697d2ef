#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hw/Bus.h"
#include "platform/Clock.h"
#include "sim/InProcessBus.h"
#include "sim/Machine.h"

namespace kova::sim::testing {

// A machine inside the test process, built from machine-file text, on a ManualClock that
// only the test moves, with one bus client.
class TestMachine {
  public:
    explicit TestMachine(const std::string &machineFile, MachineOptions options = {});

    Machine &machine() { return *machine_; }
    hw::Bus &bus() { return *bus_; }
    platform::ManualClock &clock() { return clock_; }
    // Moves machine time on (by milliseconds or microseconds) and lets the processors run
    // what became due.
    void advance(uint32_t ms);
    void advanceUs(uint64_t us);

    uint8_t in(uint16_t port);
    void out(uint16_t port, uint8_t value);
    // A mapping that must succeed.
    hw::Mapping map(hw::PhysAddr base, uint64_t length);

  private:
    platform::ManualClock clock_{1000};
    platform::ScopedClock scoped_{clock_};
    std::unique_ptr<Machine> machine_;
    std::unique_ptr<hw::Bus> bus_;
};

// The release image of that name, built in memory.
std::vector<uint8_t> releaseImage(const std::string &fileName);

// Writes an image at card offset 0x0100 and the reset jump at 0x0000 of a card memory.
void placeImage(const CardMemory &memory, const std::vector<uint8_t> &image);

}  // namespace kova::sim::testing
