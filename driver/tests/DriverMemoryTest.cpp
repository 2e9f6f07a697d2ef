// Card memory through the driver: ISA window paging, blocks, zeroing, and the T440.

#include "common/protocol/LittleEndian.h"
#include "driver/tests/DriverFixture.h"

namespace kova::driver::testing {
namespace {

using namespace protocol;
namespace winerror = platform::winerror;
using PortWrites = std::vector<RecordingBus::PortWrite>;

// Starts each test with two ISA cards registered and both CPUs of the T440 configured but not
// registered, so a test that needs a CPU registers it itself. An ISA card shows its 64 KB through
// a window of 0x2000 bytes: the page is the offset divided by 0x2000, and it is selected by
// writing to the card's port 2.
class DriverMemory : public DriverFixture {
protected:
    void SetUp() override {
        configureIsa(0, 0x360, 0xD000, 0x0000);  // card "a"
        // Segment and offset combine as segment * 16 + offset: 0xC0000 + 0xA000 is the 0xCA000 at
        // which the machine places card "b".
        configureIsa(1, 0x280, 0xC000, 0xA000);  // card "b"
        configureT440(2, 2, 11, 0);              // card "p", CPU A
        configureT440(3, 2, 11, 1);              // card "p", CPU B
        ASSERT_TRUE(start().ok());
        ASSERT_EQ(registerCard(0), kRegisterFirstUser);
        ASSERT_EQ(registerCard(1), kRegisterFirstUser);
        // Drops whatever start and registration wrote, so a test compares only the port writes it
        // caused.
        bus->portWrites.clear();
    }

    uint8_t readByte(unsigned card, uint32_t offset) {
        auto reply = byteRequest(IOCTL_KOVA_READ_BYTE, card, offset);
        EXPECT_EQ(reply.status, 0u);
        return reply.output.size() == 6 ? reply.output[5] : 0;
    }
    void writeByte(unsigned card, uint32_t offset, uint8_t value) {
        EXPECT_EQ(byteRequest(IOCTL_KOVA_WRITE_BYTE, card, offset, value).status, 0u);
    }
    platform::DeviceReply block(uint32_t code, unsigned card, uint32_t offset, uint16_t count,
                                std::vector<uint8_t> data = {}) {
        // The reply's 11 bytes are the request record alone; the block's data travels separately
        // in bulk, in either direction.
        BlockRequest r{0, count, offset, static_cast<uint8_t>(card)};
        auto bytes = r.encode();
        return request(code, {bytes.begin(), bytes.end()}, 11, std::move(data));
    }
    // The card's own memory, as the machine holds it.
    std::vector<uint8_t> cardBytes(const std::string &card, uint32_t offset, uint32_t length) {
        // Goes round the driver, so a paging mistake there cannot hide itself by being made again
        // on the way back.
        return *machine->machine().dump(card, offset, length);
    }
};

TEST_F(DriverMemory, OffsetsSelectTheirPageOnceAndYieldTheInWindowOffset) {
    // 0xF001 is 7 * 0x2000 + 0x1001, so page 7 is selected. 0xF7FF lies in the same page and needs
    // no port write, and 0x2000 is the first byte of page 1. Three calls therefore leave two
    // writes.
    EXPECT_EQ(*driver->MapSetZ80Window(0xF001, 0), 0x1001u);
    EXPECT_EQ(*driver->MapSetZ80Window(0xF7FF, 0), 0x17FFu);
    EXPECT_EQ(*driver->MapSetZ80Window(0x2000, 0), 0u);
    EXPECT_EQ(bus->portWrites, (PortWrites{{0x362, 7}, {0x362, 1}}));
}

TEST_F(DriverMemory, EachCardRemembersItsOwnPage) {
    writeByte(0, 0x4000, 0x11);
    writeByte(1, 0x4001, 0x22);
    writeByte(0, 0x4002, 0x33);
    writeByte(1, 0x4003, 0x44);
    // Both cards at page 2: each card's page register is written on its own first access.
    EXPECT_EQ(bus->portWrites, (PortWrites{{0x362, 2}, {0x282, 2}}));
    // The zeros between the written bytes show that neither card received a byte meant for the
    // other.
    EXPECT_EQ(cardBytes("a", 0x4000, 4), (std::vector<uint8_t>{0x11, 0, 0x33, 0}));
    EXPECT_EQ(cardBytes("b", 0x4000, 4), (std::vector<uint8_t>{0, 0x22, 0, 0x44}));
    EXPECT_EQ(readByte(0, 0x4002), 0x33);
    EXPECT_EQ(readByte(1, 0x4003), 0x44);
}

TEST_F(DriverMemory, PortWritesLeaveTheRememberedPageAlone) {
    writeByte(0, 0x0005, 0xA5);  // page 0 remembered
    bus->portWrites.clear();
    // A tool selects page 3 itself, then passes an offset below the window size: served from
    // page 3, since the driver still remembers page 0.
    ASSERT_EQ(byteRequest(IOCTL_KOVA_WRITE_PORT, 0, 2, 3).status, 0u);
    writeByte(0, 0x0010, 0x5A);
    EXPECT_EQ(bus->portWrites, (PortWrites{{0x362, 3}}));
    // Offset 0x10 seen through page 3 is 3 * 0x2000 + 0x10 = 0x6010.
    EXPECT_EQ(cardBytes("a", 0x6010, 1), (std::vector<uint8_t>{0x5A}));
    EXPECT_EQ(driver->table().cards[0].last_winnum, 0);
}

TEST_F(DriverMemory, PortRequestsReachTheCardPorts) {
    auto reply = byteRequest(IOCTL_KOVA_READ_PORT, 0, 2);
    EXPECT_EQ(reply.status, 0u);
    EXPECT_EQ(reply.output[5], 0x11);  // a T380 answers 0x11 at port 2
}

TEST_F(DriverMemory, PortRequestsReachOnlyTheCardsOwnFourPorts) {
    // Card 1 sits at 0x280, card 0 at 0x360: offset 0xE2 from card 1 would be card 0's page
    // register, 0xE1 its window port.
    struct Case {
        uint32_t offset;
        uint32_t status;
    };
    // Offsets 3 and 4 are the two sides of the limit. 0x10002 would become 2 if cut to 16 bits, so
    // it is refused only if the full 32-bit offset is checked.
    for (Case c : {Case{0, 0u}, Case{3, 0u}, Case{4, winerror::kInvalidParameter},
                   Case{0xE1, winerror::kInvalidParameter}, Case{0xE2, winerror::kInvalidParameter},
                   Case{0x10002, winerror::kInvalidParameter}}) {
        EXPECT_EQ(byteRequest(IOCTL_KOVA_READ_PORT, 1, c.offset).status, c.status) << c.offset;
        EXPECT_EQ(byteRequest(IOCTL_KOVA_WRITE_PORT, 1, c.offset, 0x10).status, c.status) << c.offset;
    }
    // The refused writes must not show up here either, since the recording bus notes a write
    // before passing it on.
    for (const auto &write : bus->portWrites) {
        EXPECT_TRUE(write.port >= 0x280 && write.port <= 0x283) << std::hex << write.port;
    }
    // Card 0's window is where it was.
    writeByte(0, 0x0100, 0x77);
    EXPECT_EQ(cardBytes("a", 0x0100, 1), std::vector<uint8_t>{0x77});
}

TEST_F(DriverMemory, BlocksAreCopiedWholeWithinOneWindow) {
    std::vector<uint8_t> data(4015);
    for (size_t i = 0; i < data.size(); ++i) {
        // 13 is odd, so the pattern takes all 256 byte values before it repeats, and a copy
        // shifted by a few bytes would not match.
        data[i] = static_cast<uint8_t>(i * 13);
    }
    // The block starts at 0x1001 (4097) within page 7 and ends at 4097 + 4015 = 8112, still inside
    // the 8192-byte window.
    auto written = block(IOCTL_KOVA_WRITE_BLOCK, 0, 0xF001, 4015, data);
    EXPECT_EQ(written.status, 0u);
    EXPECT_EQ(written.bytesReturned, 11u);
    EXPECT_EQ(cardBytes("a", 0xF001, 4015), data);
    auto read = block(IOCTL_KOVA_READ_BLOCK, 0, 0xF001, 4015);
    EXPECT_EQ(read.status, 0u);
    EXPECT_EQ(read.bulk, data);
}

TEST_F(DriverMemory, BlocksThatCannotBeServedWholeAreRefusedWithoutAccess) {
    struct Case {
        const char *what;
        uint32_t code;
        unsigned card;
        uint32_t offset;
        uint16_t count;
        size_t dataBytes;
    };
    // The range cases miss by as little as possible: 0x1FFF + 2 is one byte over the window's
    // 0x2000, 0x10000 is the first offset after 64 KB, and 0x3FFFF + 2 is one byte over the CPU's
    // 0x40000. The data cases are one byte short and one byte long.
    const Case cases[] = {
        {"crosses the ISA window", IOCTL_KOVA_READ_BLOCK, 0, 0x1FFF, 2, 0},
        {"past the ISA card's memory", IOCTL_KOVA_READ_BLOCK, 0, 0x10000, 1, 0},
        {"data shorter than count", IOCTL_KOVA_WRITE_BLOCK, 0, 0x100, 10, 9},
        {"data longer than count", IOCTL_KOVA_WRITE_BLOCK, 0, 0x100, 10, 11},
        {"past the T440 CPU's memory", IOCTL_KOVA_READ_BLOCK, 2, 0x3FFFF, 2, 0},
    };
    // The CPU is registered so that its refusal comes from the range and not from an entry that is
    // not initialised yet.
    ASSERT_EQ(registerCard(2), kRegisterFirstUser);
    bus->portWrites.clear();
    for (const Case &c : cases) {
        auto reply = block(c.code, c.card, c.offset, c.count, std::vector<uint8_t>(c.dataBytes, 0x77));
        EXPECT_EQ(reply.status, winerror::kInvalidParameter) << c.what;
        EXPECT_TRUE(reply.bulk.empty()) << c.what;
    }
    // No page was selected for a refused block, so the checks come before the first access to the
    // card.
    EXPECT_TRUE(bus->portWrites.empty());
    EXPECT_EQ(cardBytes("a", 0x100, 16), std::vector<uint8_t>(16, 0));
}

TEST_F(DriverMemory, ZeroWindowClearsAllEightPagesOfAnIsaCard) {
    // One marked byte in each page is enough to show a page that the zeroing skipped.
    for (uint32_t page = 0; page < 8; ++page) {
        writeByte(0, page * 0x2000 + 0x1234, 0xEE);
    }
    auto reply = request(IOCTL_KOVA_ZERO_WINDOW, {0, 0x99}, 2);
    EXPECT_EQ(reply.status, 0u);
    EXPECT_EQ(reply.output, (std::vector<uint8_t>{0, 0x99}));  // the result byte as sent
    EXPECT_EQ(cardBytes("a", 0, 0x10000), std::vector<uint8_t>(0x10000, 0));
}

TEST_F(DriverMemory, ZeroWindowAnswersWithTheRequestsTwoBytesWhateverFollowsThem) {
    auto reply = request(IOCTL_KOVA_ZERO_WINDOW, {0, 0x99, 1, 2, 3, 4}, 2);
    EXPECT_EQ(reply.status, 0u);
    EXPECT_EQ(reply.bytesReturned, 2u);
    EXPECT_EQ(reply.output, (std::vector<uint8_t>{0, 0x99}));
}

TEST_F(DriverMemory, ZeroWindowClearsEveryPageAfterACallerSelectedAPageItself) {
    // The condition tests before it decrements, so the body sees pages 7 down to 0 and the
    // unsigned counter ends the loop without running at a wrapped value.
    for (uint32_t page = 8; page-- > 0;) {
        writeByte(0, page * 0x2000 + 0x0100, 0xEE);  // page 0 remembered last
    }
    // The card now shows page 7 while the driver remembers page 0. Zeroing that relied on the
    // remembered page would clear page 7 in place of page 0.
    ASSERT_EQ(byteRequest(IOCTL_KOVA_WRITE_PORT, 0, 2, 7).status, 0u);
    ASSERT_EQ(request(IOCTL_KOVA_ZERO_WINDOW, {0, 0}, 2).status, 0u);
    EXPECT_EQ(cardBytes("a", 0, 0x10000), std::vector<uint8_t>(0x10000, 0));
}

TEST_F(DriverMemory, APageSelectedByACallerServesLowOffsetsUntilTheDriverPagesAgain) {
    writeByte(0, 0xF001, 0x01);  // page 7 remembered
    ASSERT_EQ(byteRequest(IOCTL_KOVA_WRITE_PORT, 0, 2, 3).status, 0u);
    writeByte(0, 0x0020, 0x33);  // the caller's page 3
    writeByte(0, 0xF002, 0x02);  // the driver selects page 7 again
    // The low offset went through the caller's page: 3 * 0x2000 + 0x20 = 0x6020. The byte at
    // 0xF002 can only arrive if page 7 is selected again, although the driver had used that page
    // before.
    EXPECT_EQ(cardBytes("a", 0x6020, 1), std::vector<uint8_t>{0x33});
    EXPECT_EQ(cardBytes("a", 0x0020, 1), std::vector<uint8_t>{0x00});
    EXPECT_EQ(cardBytes("a", 0xF002, 1), std::vector<uint8_t>{0x02});
}

TEST_F(DriverMemory, ThePageALoaderLeftSelectedDoesNotServeTheNextUser) {
    writeByte(0, 0x0000, 0x5A);
    writeByte(0, 0xE000, 0xE7);
    ASSERT_EQ(deregisterCard(0), kDeregisterLastUser);
    // A loader pages the window itself and leaves page 7 selected.
    ASSERT_EQ(prepare(0), kPreparePrepared);
    ASSERT_EQ(byteRequest(IOCTL_KOVA_WRITE_PORT, 0, 2, 7).status, 0u);
    ASSERT_EQ(loadComplete(0), kLoadCompleteEnded);
    ASSERT_EQ(registerCard(0), kRegisterFirstUser);
    // With page 7 still selected this would read the byte at 7 * 0x2000 = 0xE000 and return 0xE7.
    EXPECT_EQ(readByte(0, 0x0000), 0x5A);
    EXPECT_EQ(readByte(0, 0xE000), 0xE7);
}

TEST_F(DriverMemory, T440MemoryTestLeavesTheCpuMemoryAsItWasAndTheCpuIsReachable) {
    // What a loaded card holds there: the reset jump, the configuration record, the jump at
    // 0x0066. A driver started again must find and leave them as they are.
    std::span<uint8_t> memory = machine->machine().arena()->cpuMemory(0);
    // Since 7 is odd, the 256 bytes are all different, starting with 0xC3 at offset 0; any byte
    // changed or moved by the memory test shows in the comparison.
    std::vector<uint8_t> loaded(256);
    for (unsigned i = 0; i < loaded.size(); ++i) {
        loaded[i] = static_cast<uint8_t>(0xC3 ^ (i * 7));
    }
    // Written directly into the simulated memory, before the driver has touched this CPU.
    std::copy(loaded.begin(), loaded.end(), memory.begin());
    ASSERT_EQ(registerCard(2), kRegisterFirstUser);
    EXPECT_EQ(cardBytes("p.A", 0, 256), loaded);
    // 0x3FFFF is the last byte of the CPU's 256 KB, and 0x40000 below is the first offset refused.
    writeByte(2, 0x3FFFF, 0x42);
    EXPECT_EQ(cardBytes("p.A", 0x3FFFF, 1), std::vector<uint8_t>{0x42});
    EXPECT_EQ(byteRequest(IOCTL_KOVA_READ_BYTE, 2, 0x40000).status, winerror::kInvalidParameter);
    // A port read on a T440 returns its value byte unchanged and touches no port.
    auto port = byteRequest(IOCTL_KOVA_READ_PORT, 2, 2, 0x5C);
    EXPECT_EQ(port.status, 0u);
    EXPECT_EQ(port.output[5], 0x5C);
    EXPECT_TRUE(bus->portWrites.empty());
}

TEST_F(DriverMemory, CpuAAndCpuBOfOneCardAreSeparateMemories) {
    // Entries 2 and 3 name the same bus and slot and differ only in the CPU, so ReserveResources()
    // does not treat the second as a repeat; it takes CPU A's memory address from configuration
    // offset 0x14 and CPU B's from 0x18.
    ASSERT_EQ(registerCard(2), kRegisterFirstUser);
    ASSERT_EQ(registerCard(3), kRegisterFirstUser);
    // Both writes use the same offset, so if the two entries shared one memory, both dumps would
    // show the later 0xBB.
    writeByte(2, 0x1000, 0xAA);
    writeByte(3, 0x1000, 0xBB);
    EXPECT_EQ(cardBytes("p.A", 0x1000, 1), std::vector<uint8_t>{0xAA});
    EXPECT_EQ(cardBytes("p.B", 0x1000, 1), std::vector<uint8_t>{0xBB});
}

TEST_F(DriverMemory, T440StartStopAndZeroingReachOnlyAnInitialisedCpu) {
    // Before the first registration the T440 entry is not initialised: nothing happens.
    EXPECT_EQ(byteRequest(IOCTL_KOVA_START_T440, 2, 0).status, 0u);
    EXPECT_EQ(request(IOCTL_KOVA_ZERO_WINDOW, {2, 0}, 2).status, 0u);
    EXPECT_EQ(cardBytes("p.A", 0, 1), std::vector<uint8_t>{0});
    ASSERT_EQ(registerCard(2), kRegisterFirstUser);
    EXPECT_EQ(request(IOCTL_KOVA_ZERO_WINDOW, {2, 0}, 2).status, 0u);
    EXPECT_EQ(cardBytes("p.A", 0, 0x40000), std::vector<uint8_t>(0x40000, 0));
    EXPECT_EQ(byteRequest(IOCTL_KOVA_START_T440, 2, 0).status, 0u);
    // This index counts the cards of the machine file, where "p" is third. It matches driver entry
    // 2 only by the order of configuration: entry 3 is the same card's other CPU.
    EXPECT_NE(machine->machine().cards()[2].processor.find("running"), std::string::npos)
        << machine->machine().cards()[2].processor;
    EXPECT_EQ(byteRequest(IOCTL_KOVA_STOP_T440, 2, 0).status, 0u);
    EXPECT_EQ(machine->machine().cards()[2].processor.find("running"), std::string::npos);
}

}  // namespace
}  // namespace kova::driver::testing
