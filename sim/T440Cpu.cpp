/*
 * Keeps the machine arena in step with one processor. The constructor, an enable change and a
 * control write each alter the state first and call publish() last, so the arena receives the new
 * listening state and not the old one.
 */
#include "sim/T440Cpu.h"

namespace kova::sim {

T440Cpu::T440Cpu(unsigned arenaIndex, hw::MachineArena &arena, CardIdentity identity,
                 const FirmwareFactory *firmware, hw::PhysAddr memoryBase,
                 std::optional<uint32_t> stuckByte)
    : arenaIndex_(arenaIndex),
      arena_(arena),
      memory_(arena.cpuMemory(arenaIndex)),
      processor_(memory_, std::move(identity), firmware),
      memoryBase_(memoryBase),
      stuckByte_(stuckByte) {
    publish();
}

void T440Cpu::setEnabled(bool enabled) {
    enabled_ = enabled;
    publish();
}

void T440Cpu::writeControl(uint8_t value, uint64_t nowUs) {
    control_ = value;
    // Bit 0 alone decides: 0x03 starts the processor as 0x01 does and 0x02 halts it, while
    // control() returns the whole byte.
    if (value & 0x01) {
        processor_.start(nowUs);
    } else {
        processor_.halt();
    }
    publish();
}

void T440Cpu::publish() {
    arena_.setDoorbellOffset(false, arenaIndex_, processor_.doorbellOffset());
    arena_.setCpu(arenaIndex_, memoryBase_, enabled_, stuckByte_, processor_.listening());
}

}  // namespace kova::sim
