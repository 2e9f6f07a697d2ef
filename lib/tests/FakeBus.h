#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "hw/Bus.h"

namespace kova::vexa::testing {

// The ISA memory area and the I/O ports of a machine, for direct mode: plain memory from
// 0xA0000 to 0xFFFFF that any range inside it can be mapped from, and ports that remember
// what was written. A test plays a card's firmware through the write hook.
class FakeBus {
  public:
    static constexpr hw::PhysAddr kStart = 0xA0000;
    static constexpr hw::PhysAddr kEnd = 0x100000;

    // A bus for the library; it shares this state and may outlive nothing of the test.
    std::unique_ptr<hw::Bus> makeBus();

    uint8_t &at(hw::PhysAddr address) { return memory[address - kStart]; }

    std::mutex lock;
    std::vector<uint8_t> memory = std::vector<uint8_t>(kEnd - kStart, 0);
    std::map<uint16_t, uint8_t> ports;
    std::vector<std::pair<uint16_t, uint8_t>> portWrites;
    std::vector<std::pair<hw::PhysAddr, uint64_t>> maps;  // base and length of each mapping
    int opens = 0;
    bool failMaps = false;
    // Called (without the lock) after a byte was written through a mapping.
    std::function<void(FakeBus &, hw::PhysAddr address, uint8_t value)> onWrite;
};

}  // namespace kova::vexa::testing
