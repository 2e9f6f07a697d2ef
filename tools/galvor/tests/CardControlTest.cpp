// The port values of the ISA cards by adapter type: window base, halt, start and paging.
#include "tools/galvor/tests/LoaderFixture.h"

namespace kova::galvor::testing {
namespace {

class CardControl : public LoaderFixture {};

// One address and adapter type with the byte expected at port 1.
struct WindowCase {
    uint32_t address;
    Adapter adapter;
    std::optional<uint8_t> written;  // nothing: invalid segment, no write
};

TEST_F(CardControl, SetWindowBaseEncodesEachSegmentForEachFamily) {
    // In the T380 rows the low three bits are address bits 13 to 15, and the bits above them stand
    // for the segment: 0xCA000 gives 2 and 5, so 0x15, and 0xE6000 gives 3 and 3, so 0x1B. The
    // last row would look like 0xD0000 if the high bits were dropped, and has to be refused
    // instead.
    const WindowCase cases[] = {
        {0xD0000, Adapter::T380, 0x08},          {0xD0000, Adapter::T310A, 0x01},
        {0xCA000, Adapter::T380, 0x15},          {0xCA000, Adapter::T310E, 0x2B},
        {0xA0000, Adapter::T380, 0x00},          {0xA0000, Adapter::T320, 0x11},
        {0xE6000, Adapter::T380, 0x1B},          {0xE6000, Adapter::T310A, 0x37},
        {0xB0000, Adapter::T380, std::nullopt},  {0xF0000, Adapter::T310A, std::nullopt},
        {0x1D0000, Adapter::T380, std::nullopt},
    };
    for (const WindowCase &c : cases) {
        // The card model only ever appends to this list, and the check below wants exactly one
        // write.
        cards.portWrites.clear();
        Loader loader = makeLoader(galvor380());
        loader.setAdapter(c.adapter);
        EXPECT_EQ(loader.SetWindowBase(c.address), c.written ? 1 : 0) << std::hex << c.address;
        if (c.written) {
            EXPECT_EQ(cards.portWrites, (std::vector<PortWrite>{{0, 1, *c.written}}))
                << std::hex << c.address << " " << adapterName(c.adapter);
        } else {
            EXPECT_TRUE(cards.portWrites.empty());
        }
    }
}

// The writes expected from HaltCpu() and StartCpu(). The vectors are compared whole, so the order
// and the absence of extra writes count too.
struct ControlCase {
    Adapter adapter;
    std::vector<PortWrite> halt;
    std::vector<PortWrite> start;
};

TEST_F(CardControl, HaltAndStartWriteTheAdapterTypesPorts) {
    const ControlCase cases[] = {
        {Adapter::T380, {{0, 0, 0x00}, {0, 0, 0x04}}, {{0, 0, 0x06}}},
        {Adapter::T310A, {{0, 0, 0x08}}, {{0, 0, 0x10}, {0, 0, 0x00}}},
        {Adapter::T310E, {{0, 3, 0x00}, {0, 0, 0x02}}, {{0, 3, 0x01}}},
        {Adapter::T320, {{0, 0, 0x00}, {0, 0, 0x02}}, {{0, 0, 0x03}}},
    };
    for (const ControlCase &c : cases) {
        Loader loader = makeLoader(galvor310());
        loader.setAdapter(c.adapter);
        cards.portWrites.clear();
        loader.HaltCpu();
        EXPECT_EQ(cards.portWrites, c.halt) << adapterName(c.adapter);
        cards.portWrites.clear();
        loader.StartCpu();
        EXPECT_EQ(cards.portWrites, c.start) << adapterName(c.adapter);
    }
    // The T440 is halted and started by library calls instead of ports. The list is compared
    // whole, which works because the port writes above leave no entry in calls.
    Loader t440 = makeLoader(galvor440());
    t440.setCard(3);
    t440.HaltCpu();
    t440.StartCpu();
    EXPECT_EQ(cards.calls, (std::vector<std::string>{"stop440 3", "start440 3"}));
}

// A page is 0x2000 bytes, and the result is the offset inside it: 0xF001 is page 7 with 0x1001
// left over. Five selections cause three writes, since 0x0100 stays on page 0 and 0x1F001 on page
// 7. Starting from kNoPage is what makes the very first selection write page 0.
TEST_F(CardControl, SelectPageWritesThePageRegisterOnlyWhenThePageChanges) {
    cards.add(0, Model::T380);
    Loader loader = makeLoader(galvor380());
    EXPECT_EQ(loader.lastPage(), kNoPage);
    EXPECT_EQ(loader.SelectPage(0x1FFF), 0x1FFF);
    EXPECT_EQ(loader.SelectPage(0x0100), 0x0100);
    EXPECT_EQ(loader.SelectPage(0x2000), 0);
    EXPECT_EQ(loader.SelectPage(0xF001), 0x1001);
    EXPECT_EQ(loader.SelectPage(0x1F001), 0x1001);  // offsets are taken in 16 bits
    EXPECT_EQ(cards.writesTo(0, 2), (std::vector<uint8_t>{0, 1, 7}));
    EXPECT_EQ(loader.lastPage(), 7);
    // Selecting a card forgets the page: the next selection writes the register again.
    loader.setCard(0);
    loader.SelectPage(0xF000);
    EXPECT_EQ(cards.writesTo(0, 2), (std::vector<uint8_t>{0, 1, 7, 7}));
}

// The page sits in bits 4 to 6 of the control port, next to the run bit: page 2 with run 0 is
// 0x22, page 7 with run 1 is 0x73. The third call asks for run 0 but stays on page 7, so the run
// argument alone causes no write. No card is added, since the model logs port writes for absent
// cards too.
TEST_F(CardControl, T320PagesThroughItsControlPortWithTheRunBit) {
    Loader loader = makeLoader(galvor310());
    loader.setAdapter(Adapter::T320);
    loader.SelectPage(0x4000, 0);
    loader.SelectPage(0xE000, 1);
    loader.SelectPage(0xE123, 0);  // same page: nothing written
    EXPECT_EQ(cards.writesTo(0, 0), (std::vector<uint8_t>{0x22, 0x73}));
    EXPECT_TRUE(cards.writesTo(0, 2).empty());
}

// On port 2 the T380 model answers 0x11 and the T310A 0xF8. The check has to work by reading
// alone, hence the empty list of port writes at the end.
TEST_F(CardControl, CheckCardPresentWantsEleven) {
    cards.add(0, Model::T380);
    cards.add(1, Model::T310A);
    Loader loader = makeLoader(galvor380());
    EXPECT_EQ(loader.CheckCardPresent(), 1);
    loader.setCard(1);
    EXPECT_EQ(loader.CheckCardPresent(), 0);
    loader.setCard(9);  // nothing there answers 0xFF
    EXPECT_EQ(loader.CheckCardPresent(), 0);
    EXPECT_TRUE(cards.portWrites.empty());
}

// Each band is tested at both ends and its upper bound is inclusive: 1665 ms is still 16.00, 1666
// ms already 10.00. The card model's default handshake of 2416 ms falls into the 8.00 band.
TEST(CpuSpeed, BandsOfTheHandshakeTime) {
    const std::pair<uint32_t, std::string_view> cases[] = {
        {0, "16.00"},   {1665, "16.00"}, {1666, "10.00"}, {2221, "10.00"},
        {2222, "8.00"}, {2610, "8.00"},  {2611, "7.16"},  {3610, "7.16"},
        {3611, "5.00"}, {4721, "5.00"},  {4722, "3.58"},  {7222, "3.58"},
    };
    for (auto [ms, text] : cases) {
        EXPECT_EQ(cpuSpeedText(cpuSpeedIndex(ms)), text) << ms << " ms";
    }
}

}  // namespace
}  // namespace kova::galvor::testing
