/*
 * Models a PCI card with a register bridge and one or more CPUs, each with its own memory and
 * control range. Accesses arrive with physical addresses; find() maps each byte to a range and an
 * offset, and read() and write() act on it there. The bridge registers also decide which CPUs are
 * enabled, and memory of a disabled CPU does not respond. configSpace() announces the same ranges
 * by their bus addresses.
 */
#include "sim/T440Card.h"

namespace kova::sim {

namespace {
constexpr uint32_t kBusWindowBase = 0xE0000000;
// Each card gets 4 MiB of bus space: place 0 starts at 0xE0000000, place 2 at 0xE0800000. Places
// up to 127 stay below 4 GiB.
constexpr uint32_t kBusWindowStride = 0x400000;
constexpr uint32_t kEnableBits = 0x3;
}  // namespace

T440Card::T440Card(const T440Config &config, unsigned place, unsigned firstCpu, uint64_t busOffset,
                   hw::MachineArena &arena, const FirmwareFactory *firmware)
    : config_(config), busBase_(kBusWindowBase + place * kBusWindowStride), busOffset_(busOffset) {
    for (unsigned cpu = 0; cpu < config.cpus; ++cpu) {
        CardIdentity identity{config.name, CardModel::T440, static_cast<char>('A' + cpu), {}, true};
        // CPU numbers run on from firstCpu, while the letters start again at A on each card. The
        // CPU is given its memory's physical address, hence the added offset.
        cpus_.push_back(std::make_unique<T440Cpu>(firstCpu + cpu, arena, identity, firmware,
                                                  memoryBusAddress(cpu) + busOffset,
                                                  config.memtestFailAt));
    }
}

std::array<uint8_t, 256> T440Card::configSpace() const {
    // Starts out all zero, so registers not set below read as 0.
    std::array<uint8_t, 256> space{};
    auto put16 = [&](size_t at, uint16_t v) {
        space[at] = static_cast<uint8_t>(v);
        space[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        // Low half first, as PCI configuration space is little-endian: 0x0280 is stored as 0x80,
        // 0x02.
        put16(at, static_cast<uint16_t>(v));
        put16(at + 2, static_cast<uint16_t>(v >> 16));
    };
    put16(0x00, kVendor);
    put16(0x02, kDevice);
    put16(0x04, 0x0006);  // command: memory space and bus master enabled
    put16(0x06, 0x0280);  // status: medium decode timing
    space[0x08] = 0x01;   // revision
    space[0x0A] = 0x80;   // class: communication controller, other
    space[0x0B] = 0x07;
    space[0x0E] = 0x00;  // header type 0
    // The base registers hold bus addresses. find() adds busOffset_ to the same values, so the two
    // must stay in step.
    put32(0x10, bridgeBusAddress());
    put32(0x14, memoryBusAddress(0));
    // A zero base register tells the host that there is no second memory range.
    put32(0x18, config_.cpus == 2 ? memoryBusAddress(1) : 0);
    put16(0x2C, kSubsystemVendor);
    put16(0x2E, 0x0440);
    space[0x3C] = 0x0B;  // interrupt line
    space[0x3D] = 0x01;  // interrupt pin A
    return space;
}

std::optional<T440Card::Hit> T440Card::find(hw::PhysAddr address) const {
    auto inside = [&](uint64_t bus, uint64_t length) {
        uint64_t start = bus + busOffset_;
        // The lower bound is tested first, so the subtraction cannot wrap; the address just past
        // the range is outside.
        return address >= start && address - start < length
                   ? std::optional<uint64_t>(address - start)
                   : std::nullopt;
    };
    if (auto offset = inside(bridgeBusAddress(), kBridgeSize)) {
        return Hit{kRangeRegisters, 0, *offset, kBridgeSize};
    }
    for (unsigned cpu = 0; cpu < cpus_.size(); ++cpu) {
        if (auto offset = inside(memoryBusAddress(cpu), hw::kT440MemorySize)) {
            return Hit{kRangeMemory, cpu, *offset, hw::kT440MemorySize};
        }
        if (auto offset = inside(memoryBusAddress(cpu) + kControlOffset, kControlSize)) {
            return Hit{kRangeControl, cpu, *offset, kControlSize};
        }
    }
    return std::nullopt;
}

uint8_t T440Card::bridgeByte(uint32_t offset) const {
    // Byte 0 is the lowest of its word: offset 0x42 is bits 16-23 of word 16.
    return static_cast<uint8_t>(bridge_[offset / 4] >> (8 * (offset % 4)));
}

void T440Card::setBridgeByte(uint32_t offset, uint8_t value) {
    uint32_t shift = 8 * (offset % 4);
    bridge_[offset / 4] = (bridge_[offset / 4] & ~(0xFFu << shift)) | (uint32_t{value} << shift);
}

// The first byte alone decides whether the access belongs to this card. Every byte is then located
// separately, so an access may run from one range into another or out of the card. Bytes without a
// target read 0xFF and set stray, which is never cleared here. Width may be at most 4, the bytes
// that fit the result.
std::optional<uint32_t> T440Card::read(hw::PhysAddr address, unsigned width, bool &stray) {
    if (!find(address)) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
        uint8_t byte = 0xFF;
        std::optional<Hit> hit = find(address + i);
        if (!hit) {
            stray = true;
        } else if (hit->range == kRangeRegisters) {
            byte = bridgeByte(static_cast<uint32_t>(hit->offset));
        } else if (hit->range == kRangeControl) {
            // Only the first byte of the control range holds anything; the others read 0 and are
            // not strays.
            byte = hit->offset == 0 ? cpus_[hit->cpu]->control() : 0;
        } else {
            T440Cpu &cpu = *cpus_[hit->cpu];
            if (!cpu.enabled()) {
                // A stuck byte, by contrast, reads 0xFF without counting as a stray.
                stray = true;
            } else if (cpu.stuckByte() != hit->offset) {
                byte = cpu.memory().read(static_cast<uint32_t>(hit->offset));
            }
        }
        value |= uint32_t{byte} << (8 * i);
    }
    return value;
}

bool T440Card::write(hw::PhysAddr address, unsigned width, uint32_t value, uint64_t nowUs,
                     bool &stray) {
    if (!find(address)) {
        return false;
    }
    bool bridgeWritten = false;
    for (unsigned i = 0; i < width; ++i) {
        uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
        std::optional<Hit> hit = find(address + i);
        if (!hit) {
            stray = true;
        } else if (hit->range == kRangeRegisters) {
            setBridgeByte(static_cast<uint32_t>(hit->offset), byte);
            bridgeWritten = true;
        } else if (hit->range == kRangeControl) {
            if (hit->offset == 0) {
                cpus_[hit->cpu]->writeControl(byte, nowUs);
            }
        } else {
            T440Cpu &cpu = *cpus_[hit->cpu];
            if (!cpu.enabled()) {
                stray = true;
            } else if (cpu.stuckByte() != hit->offset) {
                cpu.memory().write(static_cast<uint32_t>(hit->offset), byte);
                // The processor is told of each stored byte, so a four-byte write notifies it up
                // to four times. Bytes that are dropped do not notify it.
                cpu.processor().hostWrote(nowUs);
            }
        }
    }
    // Enabling waits until all bytes are in, so a CPU never switches on a half-written register.
    // CPU 0 has its register at 0x40 and CPU 1 at 0x44, and both low bits must be set: 0x3
    // enables, 0x1 does not. setEnabled() is called only on a change, so rewriting the same value
    // has no effect on a CPU.
    if (bridgeWritten) {
        for (unsigned cpu = 0; cpu < cpus_.size(); ++cpu) {
            bool enabled = (bridge_[(0x40 + 4 * cpu) / 4] & kEnableBits) == kEnableBits;
            if (enabled != cpus_[cpu]->enabled()) {
                cpus_[cpu]->setEnabled(enabled);
            }
        }
    }
    return true;
}

}  // namespace kova::sim
