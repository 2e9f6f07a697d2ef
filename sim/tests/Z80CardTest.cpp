/*
 * Drives simulated Z80 cards through their I/O ports and checks what the ports do to the memory
 * window, the page shown in it and the processor. Each test builds a machine from a short text
 * with one card named "c", writes ports with t.out, and compares two views of the same memory: the
 * host's mapping of the window and the card's own CardMemory. Accesses that no card answers show
 * up in the machine's stray counters.
 */
#include <gtest/gtest.h>

#include "sim/tests/SimTestMachine.h"

using namespace kova;
using namespace kova::sim;
using kova::sim::testing::TestMachine;

namespace {

std::string isaMachine(const char *model, uint32_t window = 0xD0000) {
    char text[200];
    std::snprintf(text, sizeof text, "[card.c]\nmodel = %s\nio_port = 0x300\nwindow = 0x%X\n",
                  model, window);
    return text;
}

constexpr uint16_t kBase = 0x300;

struct Step {
    unsigned port;
    uint8_t value;
};

}  // namespace

// The T320 takes the T310 encoding: 0x2B puts its window at 0xCA000, as it does for the T310A.
TEST(SimZ80Card, WindowMovesWithPort1InEitherEncoding) {
    struct Case {
        const char *model;
        uint8_t value;
        uint32_t address;
    };
    const Case cases[] = {{"T380", 0x15, 0xCA000},
                          {"T380", 0x08, 0xD0000},
                          {"T310A", 0x2B, 0xCA000},
                          {"T310E", 0x01, 0xD0000},
                          {"T320", 0x2B, 0xCA000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.value));
        // The window starts at 0xE0000, an address that is in none of the cases, so each port
        // write really moves it.
        TestMachine t(isaMachine(c.model, 0xE0000));
        CardMemory memory = t.machine().isaCard("c")->memory();
        memory.write(0x0005, 0x5A);
        t.out(kBase + 1, c.value);
        EXPECT_EQ(t.in(kBase + 1), c.value);
        hw::Mapping window = t.map(c.address, 0x2000);
        EXPECT_EQ(*window.read8(5), 0x5A);
        ASSERT_TRUE(window.write8(6, 0xA5).ok());
        EXPECT_EQ(memory.read(6), 0xA5);
        // Where the window was, nothing answers: reads are 0xFF, writes are lost.
        hw::Mapping old = t.map(0xE0000, 0x2000);
        // The count is taken after the accesses through the new window, so the + 2 below is
        // exactly the one read and the one write at the old place.
        uint64_t strays = t.machine().strays().memory;
        EXPECT_EQ(*old.read8(5), 0xFF);
        ASSERT_TRUE(old.write8(7, 0x77).ok());
        EXPECT_EQ(memory.read(7), 0x00);
        EXPECT_EQ(t.machine().strays().memory, strays + 2);
    }
}

// Nothing is written to port 1 here: the value read back is computed from the address in the
// machine text.
TEST(SimZ80Card, PowerOnWindowIsTheMachineFilesAndReadsBackEncoded) {
    TestMachine t380(isaMachine("T380", 0xCA000));
    EXPECT_EQ(t380.in(kBase + 1), 0x15);
    TestMachine t310(isaMachine("T310A", 0xCA000));
    EXPECT_EQ(t310.in(kBase + 1), 0x2B);
    t310.machine().isaCard("c")->memory().write(0, 0x42);
    EXPECT_EQ(*t310.map(0xCA000, 0x2000).read8(0), 0x42);
}

TEST(SimZ80Card, T310FamilyWindowWithoutEnableBitDecodesNothing) {
    TestMachine t(isaMachine("T310A"));
    t.out(kBase + 1, 0x00);
    // 0xFF means that nothing answered. Once the enable bit is set, the same address reads 0x00,
    // the content of card memory that has not been written.
    EXPECT_EQ(*t.map(0xD0000, 0x2000).read8(0), 0xFF);
    t.out(kBase + 1, 0x01);
    EXPECT_EQ(*t.map(0xD0000, 0x2000).read8(0), 0x00);
}

TEST(SimZ80Card, PageRegisterSelectsWhichEightKilobytesTheWindowShows) {
    for (const char *model : {"T380", "T310A", "T310E"}) {
        SCOPED_TRACE(model);
        TestMachine t(isaMachine(model));
        CardMemory memory = t.machine().isaCard("c")->memory();
        hw::Mapping window = t.map(0xD0000, 0x2000);
        for (unsigned page = 0; page < 8; ++page) {
            // Every page gets its own value at the same offset: page 3 has 0x13 at 3 * 0x2000 +
            // 0x1001 = 0x7001. The offset is not zero, so the test also shows that the offset
            // within the page is kept.
            memory.write(page * 0x2000 + 0x1001, static_cast<uint8_t>(0x10 + page));
        }
        // The window was mapped once, before these writes: a page change must show through an
        // existing mapping. The order goes down and up again, so a page number that only grows
        // would fail.
        for (unsigned page : {7u, 0u, 3u}) {
            t.out(kBase + 2, static_cast<uint8_t>(page));
            EXPECT_EQ(*window.read8(0x1001), 0x10 + page);
        }
        t.out(kBase + 2, 1);
        ASSERT_TRUE(window.write8(0, 0x99).ok());
        EXPECT_EQ(memory.read(0x2000), 0x99);
    }
}

TEST(SimZ80Card, T320PagesThroughPort0AndIgnoresPort2) {
    TestMachine t(isaMachine("T320"));
    CardMemory memory = t.machine().isaCard("c")->memory();
    memory.write(0xE000, 0x77);
    memory.write(0x4000, 0x44);
    hw::Mapping window = t.map(0xD0000, 0x2000);
    // Had port 2 selected page 7, the read would give the 0x77 stored at 0xE000. Page 0 is still
    // shown, and its first byte is 0x00.
    t.out(kBase + 2, 7);
    EXPECT_EQ(*window.read8(0), 0x00);
    EXPECT_EQ(t.in(kBase + 2), 0xFF);
    // The page is in the high four bits of port 0: 0x72 selects page 7 at 0xE000, and 0x22 below
    // selects page 2 at 0x4000.
    t.out(kBase + 0, 7 * 16 + 0x02);
    EXPECT_EQ(*window.read8(0), 0x77);
    t.out(kBase + 0, 2 * 16 + 0x02);
    EXPECT_EQ(*window.read8(0), 0x44);
}

TEST(SimZ80Card, HaltAndStartFollowTheCardControlTable) {
    struct Case {
        const char *model;
        std::vector<Step> halt;
        std::vector<Step> start;
    };
    const Case cases[] = {
        {"T380", {{0, 0x00}, {0, 0x04}}, {{0, 0x06}}},
        {"T310A", {{0, 0x08}}, {{0, 0x10}, {0, 0x00}}},
        {"T310E", {{3, 0x00}, {0, 0x02}}, {{3, 0x01}}},
        {"T320", {{0, 0x00}, {0, 0x02}}, {{0, 0x03}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        TestMachine t(isaMachine(c.model));
        Processor &cpu = t.machine().isaCard("c")->processor();
        EXPECT_FALSE(cpu.running());  // halted at power-on
        // The second round starts from the state the halt steps left, not from power-on, so a
        // halted processor must be startable again.
        for (int round = 0; round < 2; ++round) {
            for (const Step &s : c.start) {
                t.out(static_cast<uint16_t>(kBase + s.port), s.value);
            }
            EXPECT_TRUE(cpu.running());
            for (const Step &s : c.halt) {
                t.out(static_cast<uint16_t>(kBase + s.port), s.value);
            }
            EXPECT_FALSE(cpu.running());
        }
    }
}

TEST(SimZ80Card, T320PageWriteKeepsTheProcessorRunningOnlyWithTheRunBit) {
    TestMachine t(isaMachine("T320"));
    Processor &cpu = t.machine().isaCard("c")->processor();
    t.out(kBase, 0x03);
    ASSERT_TRUE(cpu.running());
    // One byte carries both page and run state: 0x73 selects page 7 with bit 0 set, 0x72 selects
    // the same page and halts. A page change must therefore repeat the run bit.
    t.out(kBase, 7 * 16 + 1 + 0x02);
    EXPECT_TRUE(cpu.running());
    EXPECT_EQ(t.machine().isaCard("c")->page(), 7u);
    t.out(kBase, 7 * 16 + 0 + 0x02);
    EXPECT_FALSE(cpu.running());
}

TEST(SimZ80Card, Port3RunsOnlyTheT310E) {
    for (const char *model : {"T380", "T310A", "T320"}) {
        SCOPED_TRACE(model);
        TestMachine t(isaMachine(model));
        t.out(kBase + 3, 0x01);
        EXPECT_FALSE(t.machine().isaCard("c")->processor().running());
        EXPECT_EQ(t.in(kBase + 3), 0xFF);
    }
    TestMachine t(isaMachine("T310E"));
    t.out(kBase + 3, 0x01);
    EXPECT_TRUE(t.machine().isaCard("c")->processor().running());
}

TEST(SimZ80Card, PortsNoCardAnswersReadAllOnesAndCountAsStrays) {
    TestMachine t(isaMachine("T380"));
    EXPECT_EQ(t.in(0x3F8), 0xFF);
    // 0x304 is the first port after the card's four at 0x300 to 0x303. This write and the read
    // before it make the two strays.
    t.out(0x304, 0x12);
    EXPECT_EQ(t.machine().strays().ports, 2u);
    t.in(kBase + 3);  // the card's own port, ignored but answered
    EXPECT_EQ(t.machine().strays().ports, 2u);
}
