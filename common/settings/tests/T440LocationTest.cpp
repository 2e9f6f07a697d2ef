/*
 * Checks how a T440 card's bus, slot and CPU are stored and loaded. Saving writes the three
 * location values, setting writes them and adds the hardware type, and loading reduces each stored
 * dword to one byte. The tests inspect the raw registry values by position, so the order of
 * writing is part of what they fix.
 */
#include "common/settings/T440Location.h"

#include <gtest/gtest.h>

#include "tests/support/TempRoot.h"

namespace kova::settings {
namespace {

using platform::RegData;

class T440LocationTest : public testing::Test {
  protected:
    std::vector<platform::RegValue> stored() {
        auto values = registry_.values(card_.key());
        // Gives an empty list when the key is missing, so the size checks fail cleanly instead of
        // an error result being dereferenced.
        return values.ok() ? *values : std::vector<platform::RegValue>{};
    }
    testsupport::TempRoot root_;
    platform::Registry registry_;
    CardParameters card_{registry_, 2};
};

TEST_F(T440LocationTest, SaveWritesBusSlotCpuInOrderAndNothingElse) {
    SaveT440Location(card_, T440Location{2, 11, 1});
    const auto values = stored();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].name, "BusNumber");
    EXPECT_EQ(values[0].data, RegData(uint32_t{2}));
    EXPECT_EQ(values[1].name, "SlotNumber");
    EXPECT_EQ(values[1].data, RegData(uint32_t{11}));
    EXPECT_EQ(values[2].name, "CPU");
    EXPECT_EQ(values[2].data, RegData(uint32_t{1}));
    EXPECT_EQ(LoadT440Location(card_), (T440Location{2, 11, 1}));
}

TEST_F(T440LocationTest, SetAlsoMarksTheCardAsT440) {
    SetT440Location(card_, T440Location{0, 9, 0});
    const auto values = stored();
    ASSERT_EQ(values.size(), 4u);
    // Comes last, after the three location values.
    EXPECT_EQ(values[3].name, "HardWareType");
    EXPECT_EQ(values[3].data, RegData(uint32_t{440}));
}

TEST_F(T440LocationTest, LoadKeepsTheLowByte) {
    card_.WriteCardParameter("BusNumber", 0x1203);
    card_.WriteCardParameter("SlotNumber", 0x10F);
    card_.WriteCardParameter("CPU", 0x101);
    // 0x1203 becomes 0x03, 0x10F becomes 0x0F, which is 15, and 0x101 becomes 1. Card 5 below has
    // no key, so its zeros equal a default location.
    EXPECT_EQ(LoadT440Location(card_), (T440Location{3, 15, 1}));
    EXPECT_EQ(LoadT440Location(CardParameters(registry_, 5)), T440Location{});
}

TEST_F(T440LocationTest, TextFormLocation) {
    const protocol::T440HardwareText text = t440HardwareText(T440Location{1, 4, 1});
    EXPECT_EQ(text.bus, 1);
    EXPECT_EQ(text.slot, 4);
    EXPECT_EQ(text.cpu, 1);
}

}  // namespace
}  // namespace kova::settings
