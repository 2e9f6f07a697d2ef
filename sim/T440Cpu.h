#pragma once

#include <optional>

#include "hw/MachineArena.h"
#include "sim/Processor.h"

namespace kova::sim {

// One CPU of a T440: its 0x40000 bytes of memory, decoded on the bus only while the bridge
// enables them, and its processor, which the CPU's control register starts and stops.
class T440Cpu {
  public:
    T440Cpu(unsigned arenaIndex, hw::MachineArena &arena, CardIdentity identity,
            const FirmwareFactory *firmware, hw::PhysAddr memoryBase,
            std::optional<uint32_t> stuckByte);

    void setEnabled(bool enabled);
    bool enabled() const { return enabled_; }
    // Control register byte 0: 1 starts the CPU from its reset entry, 0 stops it.
    void writeControl(uint8_t value, uint64_t nowUs);
    uint8_t control() const { return control_; }

    hw::PhysAddr memoryBase() const { return memoryBase_; }
    std::optional<uint32_t> stuckByte() const { return stuckByte_; }
    unsigned arenaIndex() const { return arenaIndex_; }
    Processor &processor() { return processor_; }
    const Processor &processor() const { return processor_; }
    CardMemory memory() const { return memory_; }

    void publish();

  private:
    unsigned arenaIndex_;
    hw::MachineArena &arena_;
    CardMemory memory_;
    Processor processor_;
    hw::PhysAddr memoryBase_;
    std::optional<uint32_t> stuckByte_;
    bool enabled_ = false;
    uint8_t control_ = 0;
};

}  // namespace kova::sim
