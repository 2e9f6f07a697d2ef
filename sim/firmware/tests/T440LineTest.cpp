// The two CPUs of one T440, each running the firmware, joined by a line between p.A and p.B.
#include <gtest/gtest.h>

#include "common/protocol/BscConfig.h"
#include "common/protocol/CommandBlock.h"
#include "common/protocol/Commands.h"
#include "common/protocol/LittleEndian.h"
#include "sim/tests/SimTestMachine.h"

using namespace kova;
using namespace kova::protocol;
using kova::sim::testing::placeImage;
using kova::sim::testing::releaseImage;
using kova::sim::testing::TestMachine;

namespace {

// The host's three windows onto one CPU: its own memory, the bridge registers, and a 16-byte
// control area. Both CPUs reach the bridge through the same base address, so only memory and
// control differ between them.
struct Cpu {
    hw::Mapping memory;
    hw::Mapping bridge;
    hw::Mapping control;
};

// Bus 2 and slot 11 must match the machine text in the test, as the optionals are dereferenced
// unchecked. The base addresses come from PCI configuration space: 0x10 for the registers, 0x14 or
// 0x18 for the CPU's memory.
Cpu openCpu(TestMachine &t, unsigned cpu) {
    std::vector<uint8_t> space = *t.bus().readPciConfig(2, 11);
    uint32_t registers = getU32(space, 0x10);
    uint32_t memory = getU32(space, cpu == 0 ? 0x14 : 0x18);
    Cpu out{t.map(*t.bus().translateBusAddress(2, memory), 0x40000),
            t.map(*t.bus().translateBusAddress(2, registers), 256),
            t.map(*t.bus().translateBusAddress(2, memory + 0x80000), 16)};
    uint32_t reg = cpu == 0 ? 0x40 : 0x44;
    // Reads before writing so that the register's other bits keep their values.
    EXPECT_TRUE(out.bridge.write32(reg, *out.bridge.read32(reg) | 0x3).ok());
    return out;
}

// Writes a block and raises the flag; returns the reply header and data.
std::pair<CommandHeader, std::vector<uint8_t>> exchange(const Cpu &cpu, CommandHeader header,
                                                        const std::vector<uint8_t> &data) {
    header.length = static_cast<uint16_t>(data.size());
    auto head = encodeCommandHeader(header);
    EXPECT_TRUE(cpu.memory.writeBytes(kMailboxBlockOffset, head).ok());
    EXPECT_TRUE(cpu.memory.writeBytes(kMailboxDataOffset, data).ok());
    // The flag goes last, once header and data are in place. No machine time is advanced before it
    // must read 0 again, so the command has to complete within this write.
    EXPECT_TRUE(cpu.memory.write8(kMailboxFlagOffset, 1).ok());
    EXPECT_EQ(*cpu.memory.read8(kMailboxFlagOffset), 0);
    std::vector<uint8_t> reply(kBlockHeaderSize);
    EXPECT_TRUE(cpu.memory.readBytes(kMailboxBlockOffset, reply).ok());
    CommandHeader answer = decodeCommandHeader(reply);
    std::vector<uint8_t> text(answer.length);
    EXPECT_TRUE(cpu.memory.readBytes(kMailboxDataOffset, text).ok());
    return {answer, text};
}

}  // namespace

TEST(SimFirmwareT440, TextCrossesTheLineBetweenTheTwoCpus) {
    TestMachine t(
        "[machine]\npci_buses = 3\n[card.p]\nmodel = T440\nbus = 2\nslot = 11\ncpus = 2\n"
        "[line.cpus]\nends = p.A, p.B\nclock_bps = 64000\n");
    Cpu cpus[2] = {openCpu(t, 0), openCpu(t, 1)};
    for (unsigned i = 0; i < 2; ++i) {
        sim::CardMemory memory = t.machine().t440Card("p")->cpus()[i]->memory();
        placeImage(memory, releaseImage("bsc.440"));
        BscConfig config = BscConfig::defaults();  // auto-open, external clocking
        config.bytes()[0] = 0x20;
        memory.write(0x0010, config.bytes());
        // Image and configuration have to be in memory before this control write.
        ASSERT_TRUE(cpus[i].control.write8(0, 1).ok());
    }
    CommandHeader write;
    write.command = command::kBscWrite;
    write.bscFlags = bscflags::kTransparent;
    ASSERT_EQ(exchange(cpus[0], write, {0x10, 0x32, 0x03}).first.returnCode, 0);
    // At 64000 bit/s a character takes 125 microseconds, so each step has room for 8 characters
    // and the loop for 800.
    for (int ms = 0; ms < 100; ++ms) {  // a millisecond at a time: bid, text, EOT
        t.advance(1);
    }
    CommandHeader read;
    read.command = command::kBscRead;
    auto [header, text] = exchange(cpus[1], read, {});
    EXPECT_EQ(header.returnCode, 0);
    EXPECT_EQ(header.bscFlags, bscflags::kTransparent);
    EXPECT_EQ(text, (std::vector<uint8_t>{0x10, 0x32, 0x03}));
}
