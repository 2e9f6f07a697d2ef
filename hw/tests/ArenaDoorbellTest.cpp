// Which bus writes to card memory ring the card's doorbell: only those that touch the offset
// the card's program waits on, or every one when the machine names none.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "hw/ArenaBus.h"
#include "hw/MachineArena.h"
#include "hw/MachineLink.h"

namespace kova::hw {
namespace {

// A link that answers nothing: these tests touch card memory only.
class NoLink : public MachineLink {
  public:
    Result<uint8_t> portRead(uint16_t) override { return uint8_t{0}; }
    Status portWrite(uint16_t, uint8_t) override { return {}; }
    Result<uint32_t> deviceRead(PhysAddr, unsigned) override { return uint32_t{0}; }
    Status deviceWrite(PhysAddr, unsigned, uint32_t) override { return {}; }
    Result<std::vector<uint8_t>> pciConfig(uint32_t, uint32_t) override {
        return std::vector<uint8_t>();
    }
    Result<PhysAddr> translate(uint32_t, uint64_t busAddress) override { return busAddress; }
    Status checkMapping(PhysAddr, uint64_t) override { return {}; }
    Result<ClaimAnswer> claim(uint32_t, const ResourceList &) override { return ClaimAnswer{}; }
};

constexpr PhysAddr kWindow = 0xD0000;
constexpr PhysAddr kCpuBase = 0x100000000ULL;
constexpr uint32_t kFlag = 0xF000;  // page 7, 0x1000 into the window

// One arena with a bus on top, wired so that card memory can be reached in two ways: through the
// ISA window on page 7 and through the CPU base. The ISA window starts out listening; a test that
// wants silence sets it again.
struct Rig {
    std::shared_ptr<MachineArena> arena;
    std::unique_ptr<ArenaBus> bus;

    Rig() {
        auto created = MachineArena::create({}, 1, 1);
        EXPECT_TRUE(created.ok());
        arena = std::make_shared<MachineArena>(std::move(*created));
        bus = std::make_unique<ArenaBus>(arena, std::make_shared<NoLink>());
        arena->setIsaWindow(0, kWindow, 7, true);
        arena->setCpu(0, kCpuBase, true, std::nullopt, true);
    }

    // The doorbells the writes rang (and clears them).
    uint64_t rung(PhysAddr address, size_t length) {
        (void)arena->takeDoorbells();
        auto mapping = bus->map(address, length);
        EXPECT_TRUE(mapping.ok());
        std::vector<uint8_t> bytes(length, 0x5A);
        // A single byte takes the write8 path and longer lengths take writeBytes, so the cases
        // cover both.
        EXPECT_TRUE(length == 1 ? mapping->write8(0, 0x5A).ok()
                                : mapping->writeBytes(0, bytes).ok());
        return arena->takeDoorbells();
    }
};

TEST(ArenaDoorbell, OnlyWritesThatTouchTheWatchedOffsetRing) {
    struct Case {
        const char *what;
        bool isa;
        std::optional<uint32_t> watched;
        PhysAddr address;
        size_t length;
        bool rings;
    };
    // The arena reports doorbells as a bit mask: card 0 reached through the ISA window rings bit
    // 0, through the CPU base bit 32.
    const uint64_t isaBell = 1ULL << 0;
    const uint64_t cpuBell = 1ULL << 32;
    // Page 7 puts card offset 0xE000 at the window's start, so the flag 0xF000 is at window offset
    // 0x1000. From 0x0F00, 0x200 bytes reach 0x10FF and cross it, while 0x100 bytes stop at
    // 0x0FFF. Through the CPU base the offset counts from zero: 0x800 bytes from 0x100 end at
    // 0x8FF, far from the flag.
    const Case cases[] = {
        {"the flag byte", true, kFlag, kWindow + 0x1000, 1, true},
        {"a block over the flag", true, kFlag, kWindow + 0x0F00, 0x200, true},
        {"a block ending just before the flag", true, kFlag, kWindow + 0x0F00, 0x100, false},
        {"the byte after the flag", true, kFlag, kWindow + 0x1001, 1, false},
        {"a whole page of data", true, kFlag, kWindow, 0x1000, false},
        {"any write when nothing is watched", true, std::nullopt, kWindow + 0x10, 4, true},
        {"a T440 flag byte", false, kFlag, kCpuBase + kFlag, 1, true},
        {"a T440 data block", false, kFlag, kCpuBase + 0x100, 0x800, false},
        {"a T440 handshake byte", false, 0x0000, kCpuBase, 1, true},
    };
    // A new rig for each case, so no watched offset is left over from the one before.
    for (const Case &c : cases) {
        Rig rig;
        rig.arena->setDoorbellOffset(c.isa, 0, c.watched);
        uint64_t expected = c.rings ? (c.isa ? isaBell : cpuBell) : 0;
        EXPECT_EQ(rig.rung(c.address, c.length), expected) << c.what;
    }
}

TEST(ArenaDoorbell, AProgramThatDoesNotListenIsNeverRung) {
    Rig rig;
    // The write below is that of the flag byte case, which rings. Only the last argument differs
    // from the rig's own call, so it alone silences the bell.
    rig.arena->setIsaWindow(0, kWindow, 7, false);
    rig.arena->setDoorbellOffset(true, 0, kFlag);
    EXPECT_EQ(rig.rung(kWindow + 0x1000, 1), 0u);
}

}  // namespace
}  // namespace kova::hw
