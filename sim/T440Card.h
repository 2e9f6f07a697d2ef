#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "common/protocol/T440Identity.h"
#include "sim/MachineConfig.h"
#include "sim/T440Cpu.h"

namespace kova::sim {

// The T440's PCI side: its configuration space and the three memory ranges it decodes.
//
// Bus addresses (base = 0xE0000000 + 0x400000 x the card's place among the machine's T440s):
//
//   base + 0x000000  CPU A memory, 0x40000 bytes       base address register 1
//   base + 0x080000  CPU A control register, 16 bytes
//   base + 0x100000  CPU B memory, 0x40000 bytes       base address register 2 (0 with one CPU)
//   base + 0x180000  CPU B control register, 16 bytes
//   base + 0x200000  bridge registers, 256 bytes       base address register 0
//
// so each control register at memory + 0x80000 overlaps nothing else. The base address
// registers read as memory space with their low flag bits 0. Bridge register 0x40 (CPU A)
// and 0x44 (CPU B) enable the CPU's memory while their bits 0 and 1 are both set; the other
// bridge registers hold what is written. A byte of the CPU memory named by memtest_fail_at
// is stuck at 0xFF.
class T440Card {
  public:
    static constexpr uint16_t kVendor = protocol::kT440Vendor;
    static constexpr uint16_t kDevice = protocol::kT440Device;
    static constexpr uint16_t kSubsystemVendor = protocol::kT440SubsystemVendor;
    static constexpr uint32_t kControlOffset = 0x80000;
    static constexpr uint32_t kControlSize = 16;
    static constexpr uint32_t kBridgeSize = 256;

    T440Card(const T440Config &config, unsigned place, unsigned firstCpu, uint64_t busOffset,
             hw::MachineArena &arena, const FirmwareFactory *firmware);

    const T440Config &config() const { return config_; }
    std::array<uint8_t, 256> configSpace() const;

    uint32_t bridgeBusAddress() const { return busBase_ + 0x200000; }
    uint32_t memoryBusAddress(unsigned cpu) const { return busBase_ + cpu * 0x100000; }
    uint64_t busOffset() const { return busOffset_; }

    std::vector<std::unique_ptr<T440Cpu>> &cpus() { return cpus_; }
    const std::vector<std::unique_ptr<T440Cpu>> &cpus() const { return cpus_; }

    // The range (a T440Range bit) a physical address falls in, and the CPU it belongs to.
    struct Hit {
        T440Range range;
        unsigned cpu = 0;
        uint64_t offset = 0;  // from the start of the range
        uint64_t length = 0;  // of the range
    };
    std::optional<Hit> find(hw::PhysAddr address) const;

    // A device access inside one of the card's ranges (registers, disabled memory, the stuck
    // byte). Answers nothing when the address is not the card's.
    std::optional<uint32_t> read(hw::PhysAddr address, unsigned width, bool &stray);
    bool write(hw::PhysAddr address, unsigned width, uint32_t value, uint64_t nowUs, bool &stray);

  private:
    uint8_t bridgeByte(uint32_t offset) const;
    void setBridgeByte(uint32_t offset, uint8_t value);

    T440Config config_;
    uint32_t busBase_;
    uint64_t busOffset_;
    std::array<uint32_t, 64> bridge_{};
    std::vector<std::unique_ptr<T440Cpu>> cpus_;
};

}  // namespace kova::sim
