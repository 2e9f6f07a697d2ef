#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "hw/Mapping.h"

namespace kova::hw {

// Sizes of the simulated machine that every bus client relies on.
inline constexpr uint32_t kIsaMemorySize = 0x10000;   // a Z80 card's memory
inline constexpr uint32_t kIsaWindowSize = 0x2000;    // one page, as the window shows it
inline constexpr uint32_t kT440MemorySize = 0x40000;  // one T440 CPU's memory
inline constexpr unsigned kMaxIsaCards = 32;
inline constexpr unsigned kMaxT440Cpus = 32;
inline constexpr PhysAddr kIsaAreaStart = 0xA0000;
inline constexpr PhysAddr kIsaAreaEnd = 0x100000;

// What one physical address decodes to at this moment.
struct ArenaDecode {
    enum class Kind {
        Memory,   // plain card memory: read and write the shared bytes
        Nothing,  // ISA memory area that no window shows: reads 0xFF, writes are lost
        Device,   // anything else: only the machine itself can answer
    };
    Kind kind = Kind::Device;
    uint8_t *bytes = nullptr;  // Memory: the byte the address shows
    uint64_t run = 0;          // Memory: bytes from here on that decode the same way
    int doorbell = -1;         // Memory: the doorbell to ring after a write, or -1
    uint64_t offset = 0;       // Memory: the card-memory offset the address shows
    // Memory: the one card-memory offset whose writes ring the doorbell, or -1 when every
    // write does.
    int64_t doorbellAt = -1;

    // Whether a write of n bytes here rings the doorbell.
    bool rings(uint64_t n) const {
        return doorbell >= 0 && (doorbellAt < 0 || (static_cast<uint64_t>(doorbellAt) >= offset &&
                                                    static_cast<uint64_t>(doorbellAt) < offset + n));
    }
};

// The simulated machine's shared memory: every card's memory plus a small decode table that
// says which physical ranges show which card memory right now. The machine owns and writes
// the table; every bus client maps the same bytes, decodes addresses itself and reads and
// writes card memory without a message. A write to the memory of a card whose processor
// wants to know rings the card's doorbell: a bit in a mask and a futex word that the
// machine waits on, woken only when it actually waits.
//
// Layout (host byte order; the file is shared only between processes of one host):
//
//   0x000  u64  magic "KOVAMEM1"
//   0x008  u32  layout version (1)
//   0x00C  u32  ISA card count (at most 32)
//   0x010  u32  T440 CPU count (at most 32)
//   0x018  u64  file size
//   0x020  u64  stray memory accesses counted by clients
//   0x028  u32  doorbell sequence (futex word)
//   0x02C  u32  1 while the machine waits on the doorbell
//   0x030  u64  doorbell mask: bit n = ISA card n, bit 32 + n = T440 CPU n
//   0x100  ISA entries, 16 bytes each: u64 state
//            bits 0-31 window base, bits 32-34 page, bit 40 window decoded,
//            bit 41 doorbell wanted
//   0x300  T440 CPU entries, 16 bytes each: u64 memory base (physical), u64 state
//            bit 0 memory enabled, bit 1 doorbell wanted, bit 2 a stuck byte,
//            bits 32-63 the stuck byte's offset (it is answered by the machine)
//   0x800  doorbell offsets, u32 per doorbell (ISA card n at n, T440 CPU n at 32 + n): 0 when
//            every write to the memory rings, else 1 + the one card-memory offset whose
//            writes ring (what the running program waits on, such as the mailbox flag)
//   0x1000 memory: ISA card n at 0x1000 + n * 0x10000, then T440 CPU n at
//            0x1000 + ISA count * 0x10000 + n * 0x40000
class MachineArena {
  public:
    // Creates the arena in a new file (mode 0660), or in anonymous shared memory when file
    // is empty (a machine inside the calling process). Memory starts as zeros.
    static Result<MachineArena> create(const std::filesystem::path &file, unsigned isaCards,
                                       unsigned t440Cpus);
    // Maps an arena a machine created, after checking its header against the file.
    static Result<MachineArena> attach(const std::filesystem::path &file);

    MachineArena() = default;
    ~MachineArena();
    MachineArena(MachineArena &&other) noexcept;
    MachineArena &operator=(MachineArena &&other) noexcept;
    MachineArena(const MachineArena &) = delete;
    MachineArena &operator=(const MachineArena &) = delete;

    unsigned isaCards() const { return isaCards_; }
    unsigned t440Cpus() const { return t440Cpus_; }
    std::span<uint8_t> isaMemory(unsigned card) const;
    std::span<uint8_t> cpuMemory(unsigned cpu) const;

    // Machine side: the decode table.
    void setIsaWindow(unsigned card, std::optional<uint32_t> base, unsigned page, bool doorbell);
    void setCpu(unsigned cpu, PhysAddr memoryBase, bool enabled,
                std::optional<uint32_t> stuckOffset, bool doorbell);
    // Which writes ring an ISA card's (isa) or a T440 CPU's doorbell: those that touch
    // offset, or every one when there is none.
    void setDoorbellOffset(bool isa, unsigned index, std::optional<uint32_t> offset);

    // Client side (and the machine's own accesses): what an address decodes to now.
    ArenaDecode decode(PhysAddr address) const;
    void ringDoorbell(int doorbell);
    void countStray();
    uint64_t strays() const;

    // Machine side: the doorbells rung since the last call (and clears them).
    uint64_t takeDoorbells();
    uint32_t doorbellSequence() const;
    // Sleeps until the sequence differs from seen or timeoutUs microseconds pass.
    void waitDoorbell(uint32_t seen, uint64_t timeoutUs);
    // Wakes a waiter without ringing a card's doorbell (used to stop the machine).
    void kick();

  private:
    void release();
    uint64_t *word(uint64_t offset) const;

    uint8_t *base_ = nullptr;
    uint64_t size_ = 0;
    unsigned isaCards_ = 0;
    unsigned t440Cpus_ = 0;
};

}  // namespace kova::hw
