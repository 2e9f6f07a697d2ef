/*
 * Exercises a two-CPU PCI card the way a driver reaches it: read the base addresses from
 * configuration space, translate them to physical addresses, then map. The open helper does all
 * three steps for one CPU, and enable then switches on decoding of its memory, without which
 * accesses miss the card. Some tests also reach into card memory directly, to compare what the bus
 * shows with what is stored.
 */
#include <gtest/gtest.h>

#include "common/protocol/LittleEndian.h"
#include "sim/tests/SimTestMachine.h"

using namespace kova;
using namespace kova::sim;
using kova::sim::testing::placeImage;
using kova::sim::testing::releaseImage;
using kova::sim::testing::TestMachine;

namespace {

// The offset moves device memory 4 GB up, so a bus address used without translation misses it. The
// extra text comes last and so belongs to the [card.p] section.
std::string t440Machine(const std::string &extra = "", unsigned cpus = 2) {
    return "[machine]\npci_buses = 3\npci_bus_offset = 0x100000000\n"
           "[device.nic]\nbus = 0\nslot = 3\nvendor = 0x8086\ndevice = 0x100E\n"
           "[card.p]\nmodel = T440\nbus = 2\nslot = 11\ncpus = " +
           std::to_string(cpus) + "\n" + extra;
}

// What the driver does to reach a CPU: read the base address registers, translate, map.
struct CpuAccess {
    // The bridge registers are common to both CPUs, whereas memory and control belong to the CPU
    // that was opened.
    hw::Mapping memory;
    hw::Mapping bridge;
    hw::Mapping control;
};

// Offset 0x10 holds the address of the registers, 0x14 and 0x18 the memory of CPU 0 and CPU 1. The
// control register sits 0x80000 above that CPU's memory. Mapping works before decoding is enabled;
// a failed mapping throws.
CpuAccess open(TestMachine &t, unsigned cpu) {
    std::vector<uint8_t> space = *t.bus().readPciConfig(2, 11);
    uint32_t registers = protocol::getU32(space, 0x10);
    uint32_t memory = protocol::getU32(space, cpu == 0 ? 0x14 : 0x18);
    hw::PhysAddr memoryPhys = *t.bus().translateBusAddress(2, memory);
    hw::PhysAddr registerPhys = *t.bus().translateBusAddress(2, registers);
    hw::PhysAddr controlPhys = *t.bus().translateBusAddress(2, memory + 0x80000);
    return {t.map(memoryPhys, 0x40000), t.map(registerPhys, 256), t.map(controlPhys, 16)};
}

// Reads the register first so that its other bits are kept while the low two are set. The index
// must name the CPU that was opened, because the shared bridge mapping accepts either register.
void enable(const CpuAccess &cpu, unsigned index) {
    uint32_t reg = index == 0 ? 0x40 : 0x44;
    ASSERT_TRUE(cpu.bridge.write32(reg, *cpu.bridge.read32(reg) | 0x3).ok());
}

}  // namespace

TEST(SimT440, ConfigurationSpaceIdentifiesTheCardAndItsRanges) {
    TestMachine t(t440Machine());
    std::vector<uint8_t> space = *t.bus().readPciConfig(2, 11);
    ASSERT_EQ(space.size(), 256u);
    EXPECT_EQ(protocol::getU16(space, 0x00), 0x11B0);
    EXPECT_EQ(protocol::getU16(space, 0x02), 0x0002);
    EXPECT_EQ(protocol::getU16(space, 0x2C), 0x4B56);
    uint32_t bar0 = protocol::getU32(space, 0x10);
    uint32_t bar1 = protocol::getU32(space, 0x14);
    uint32_t bar2 = protocol::getU32(space, 0x18);
    for (uint32_t bar : {bar0, bar1, bar2}) {
        EXPECT_EQ(bar & 0xF, 0u);  // memory space, flag bits 0: the driver uses them as read
    }
    // Each control register at memory + 0x80000 overlaps no other range.
    for (uint32_t control : {bar1 + 0x80000, bar2 + 0x80000}) {
        for (auto [start, length] :
             {std::pair{bar0, 256u}, std::pair{bar1, 0x40000u}, std::pair{bar2, 0x40000u}}) {
            // Two ranges are apart when one ends at or before the start of the other; the control
            // register takes 16 bytes.
            EXPECT_TRUE(control + 16 <= start || control >= start + length);
        }
    }
    TestMachine single(t440Machine("", 1));
    // With one CPU there is no second memory range, and its base address reads 0.
    EXPECT_EQ(protocol::getU32(*single.bus().readPciConfig(2, 11), 0x18), 0u);
}

TEST(SimT440, OtherSlotsAndBusesAnswerAsOnAPciMachine) {
    TestMachine t(t440Machine());
    std::vector<uint8_t> nic = *t.bus().readPciConfig(0, 3);
    EXPECT_EQ(protocol::getU16(nic, 0), 0x8086);
    EXPECT_EQ(protocol::getU16(nic, 2), 0x100E);
    // An empty slot on an existing bus reads as vendor 0xFFFF. That differs from a missing bus,
    // which succeeds with no data, and from slot 32, which is an error because slots run from 0 to
    // 31.
    EXPECT_EQ(protocol::getU16(*t.bus().readPciConfig(1, 11), 0), 0xFFFF);
    EXPECT_TRUE(t.bus().readPciConfig(3, 0)->empty());  // bus 3 does not exist
    EXPECT_FALSE(t.bus().readPciConfig(0, 32).ok());
}

TEST(SimT440, BusAddressesTranslateWithTheMachinesOffset) {
    TestMachine t(t440Machine());
    uint32_t bar1 = protocol::getU32(*t.bus().readPciConfig(2, 11), 0x14);
    EXPECT_EQ(*t.bus().translateBusAddress(2, bar1), bar1 + 0x100000000ULL);
    // Translation on a missing bus is an error, unlike the configuration read, which returns empty
    // data.
    EXPECT_FALSE(t.bus().translateBusAddress(3, bar1).ok());
    // A driver that skips the translation finds no device memory at the bus address.
    EXPECT_FALSE(t.bus().map(bar1, 0x40000).ok());
}

TEST(SimT440, MemoryIsDecodedOnlyOnceBothEnableBitsAreSet) {
    TestMachine t(t440Machine());
    CpuAccess a = open(t, 0);
    CpuAccess b = open(t, 1);
    // This handle reaches the card's memory without going through the bus, so it works while
    // decoding is off.
    CardMemory memoryA = t.machine().t440Card("p")->cpus()[0]->memory();
    memoryA.write(0x10, 0x42);
    uint64_t strays = t.machine().strays().memory;
    EXPECT_EQ(*a.memory.read8(0x10), 0xFF);
    ASSERT_TRUE(a.memory.write8(0x11, 0x11).ok());
    EXPECT_EQ(memoryA.read(0x11), 0);
    // The undecoded read and the dropped write count as one stray access each.
    EXPECT_EQ(t.machine().strays().memory, strays + 2);
    ASSERT_TRUE(a.bridge.write32(0x40, 0x1).ok());
    // One of the two enable bits is not enough.
    EXPECT_EQ(*a.memory.read8(0x10), 0xFF);
    ASSERT_TRUE(a.bridge.write32(0x40, 0x3).ok());
    EXPECT_EQ(*a.bridge.read32(0x40), 0x3u);
    EXPECT_EQ(*a.memory.read8(0x10), 0x42);
    // Fills the last four bytes of the 0x40000 range. The value is stored low byte first, so 0xD4
    // comes at 0x3FFFC.
    ASSERT_TRUE(a.memory.write32(0x3FFFC, 0xA1B2C3D4).ok());
    EXPECT_EQ(memoryA.read(0x3FFFC), 0xD4);
    // CPU B has its own enable register and its own memory.
    EXPECT_EQ(*b.memory.read8(0x10), 0xFF);
    enable(b, 1);
    // Reads 0x00 and not the 0x42 stored at the same offset of CPU A.
    EXPECT_EQ(*b.memory.read8(0x10), 0x00);
}

TEST(SimT440, ControlRegisterStartsAndStopsTheCpu) {
    TestMachine t(t440Machine());
    CpuAccess b = open(t, 1);
    enable(b, 1);
    T440Cpu &cpu = *t.machine().t440Card("p")->cpus()[1];
    placeImage(cpu.memory(), releaseImage("bscmp.440"));
    ASSERT_TRUE(b.control.write8(0, 1).ok());
    EXPECT_TRUE(cpu.processor().running());
    EXPECT_EQ(*b.control.read8(0), 1);
    // The command byte goes in before the flag at 0xF000, since the flag write triggers the
    // answer. All of the card memory is mapped here, so no page has to be selected.
    ASSERT_TRUE(b.memory.write8(0xF001, 0x12).ok());
    ASSERT_TRUE(b.memory.write8(0xF000, 1).ok());
    EXPECT_EQ(*b.memory.read8(0xF000), 0);
    EXPECT_EQ(*b.memory.read8(0xF004), 0);
    ASSERT_TRUE(b.control.write8(0, 0).ok());
    EXPECT_FALSE(cpu.processor().running());
    // Starting CPU 1 did not touch CPU 0, which has its own control register.
    EXPECT_FALSE(t.machine().t440Card("p")->cpus()[0]->processor().running());
}

TEST(SimT440, MemoryTestFailsAtTheConfiguredByte) {
    TestMachine t(t440Machine("memtest_fail_at = 0x21\n"));
    CpuAccess a = open(t, 0);
    enable(a, 0);
    int failedAt = -1;
    // Writes each offset's own value and stops at the first mismatch. The values end at 254: the
    // faulty byte reads 0xFF, which a written 255 would match.
    for (int i = 0; i < 255 && failedAt < 0; ++i) {
        ASSERT_TRUE(a.memory.write8(i, static_cast<uint8_t>(i)).ok());
        if (*a.memory.read8(i) != i) {
            failedAt = i;
        }
    }
    EXPECT_EQ(failedAt, 0x21);
    EXPECT_EQ(*a.memory.read8(0x21), 0xFF);
    ASSERT_TRUE(a.memory.write8(0x22, 0x22).ok());
    uint8_t around[4];
    // The block read starts at 0x20, so index 1 is the faulty byte. It shows the fault in block
    // reads too, with both neighbours intact.
    ASSERT_TRUE(a.memory.readBytes(0x20, around).ok());
    EXPECT_EQ(around[0], 0x20);
    EXPECT_EQ(around[1], 0xFF);
    EXPECT_EQ(around[2], 0x22);
}

TEST(SimT440, FaultKnobsFailTranslationAndMappingOfOneRange) {
    struct Case {
        std::string knob;
        int failingTranslation;  // 0 memory, 1 registers, 2 control, -1 none
        int failingMap;
    };
    // The last knob fails two ranges, but the field holds one number; 0 stands for memory, and the
    // check in the loop adds the registers.
    const Case cases[] = {{"fail_translate = memory\n", 0, -1},
                          {"fail_translate = registers\n", 1, -1},
                          {"fail_translate = control\n", 2, -1},
                          {"fail_map = control\n", -1, 2},
                          {"fail_map = memory, registers\n", -1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.knob);
        TestMachine t(t440Machine(c.knob));
        std::vector<uint8_t> space = *t.bus().readPciConfig(2, 11);
        uint32_t memory = protocol::getU32(space, 0x14);
        // The order follows the numbering in Case: memory, registers, control.
        uint64_t bus[3] = {memory, protocol::getU32(space, 0x10), memory + 0x80000ULL};
        uint64_t length[3] = {0x40000, 256, 16};
        for (int range = 0; range < 3; ++range) {
            auto physical = t.bus().translateBusAddress(2, bus[range]);
            EXPECT_EQ(physical.ok(), range != c.failingTranslation) << range;
            // Translation cases end here: without a physical address there is nothing to map, and
            // their other ranges are checked for translation alone.
            if (c.failingTranslation >= 0 || !physical) {
                continue;
            }
            // Range 1 is also expected to fail when failingMap is 0, which happens in the last
            // case.
            EXPECT_EQ(t.bus().map(*physical, length[range]).ok(),
                      range != c.failingMap && !(c.failingMap == 0 && range == 1))
                << range;
        }
    }
}

TEST(SimT440, MappingsOutsideDeviceMemoryOrPastTheirEndAreRefused) {
    TestMachine t(t440Machine());
    EXPECT_FALSE(t.bus().map(0x50000, 0x1000).ok());  // below the ISA memory area
    EXPECT_FALSE(t.bus().map(0xFF000, 0x2000).ok());  // runs past it
    EXPECT_FALSE(t.bus().map(0x12345678, 4).ok());    // nothing there
    EXPECT_FALSE(t.bus().map(0xD0000, 0).ok());
    CpuAccess a = open(t, 0);
    EXPECT_FALSE(a.memory.read8(0x40000).ok());
    // Four bytes from 0x3FFFD would end at 0x40001, one past the mapping, so the access is refused
    // whole. In the same way, two bytes from 255 exceed the 256 bytes of registers.
    EXPECT_FALSE(a.memory.read32(0x3FFFD).ok());
    uint8_t bytes[2];
    EXPECT_FALSE(a.bridge.readBytes(255, bytes).ok());
    EXPECT_FALSE(a.control.write8(16, 1).ok());
    // Memory and its control register are separate ranges: one mapping cannot hold both.
    hw::PhysAddr memory = a.memory.base();
    // 0x80010 is the control register's offset plus its 16 bytes, so the request would have to
    // span the gap between the two ranges.
    EXPECT_FALSE(t.bus().map(memory, 0x80010).ok());
}
