/*
 * Checks the translation between the ISA values stored for a card and a selection, which holds
 * indices into the lists of ports, window segments and window offsets. Loading looks each stored
 * number up in its list, and saving writes the numbers behind the indices. A number that is not in
 * its list loads as index 0, so a load followed by a save can change what is stored. The text form
 * takes its strings from the same selection.
 */
#include "common/settings/IsaHardware.h"

#include <gtest/gtest.h>

#include "tests/support/TempRoot.h"

namespace kova::settings {
namespace {

using platform::RegData;

class IsaHardwareTest : public testing::Test {
  protected:
    testsupport::TempRoot root_;
    platform::Registry registry_;
    // Must stay below registry_, because members are initialised in declaration order and this one
    // is handed the registry.
    CardParameters card_{registry_, 4};
};

struct LoadCase {
    const char *label;
    uint32_t ioPort, segment, offset;  // stored values; 0 leaves the value absent
    IsaSelection expected;
};

void PrintTo(const LoadCase &c, std::ostream *out) {
    *out << c.label;
}

class IsaLoadTest : public IsaHardwareTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(IsaLoadTest, FirstEqualEntryOrIndexZero) {
    const LoadCase &c = GetParam();
    if (c.ioPort != 0) {
        card_.WriteCardParameter("io_port", c.ioPort);
    }
    if (c.segment != 0) {
        card_.WriteCardParameter("window_segment", c.segment);
    }
    if (c.offset != 0) {
        card_.WriteCardParameter("window_offset", c.offset);
    }
    EXPECT_EQ(LoadIsaSelection(card_), c.expected);
}

// Each list is searched on its own, so one unknown value does not disturb the others. 0x2A0 is not
// a listed port and gives 0, while 0xC000 and 0x2000 beside it still give 1 and 1.
INSTANTIATE_TEST_SUITE_P(
    Values, IsaLoadTest,
    testing::Values(LoadCase{"NewEntryDefaults", 0x360, 0xD000, 0, {8, 2, 0}},
                    LoadCase{"LastEntries", 0x390, 0xE000, 0xC000, {11, 3, 6}},
                    LoadCase{"PortNotInList", 0x2A0, 0xC000, 0x2000, {0, 1, 1}},
                    LoadCase{"NothingStored", 0, 0, 0, {0, 0, 0}},
                    LoadCase{"SegmentNotInList", 0x254, 0xB000, 0xA000, {1, 0, 5}}),
    [](const testing::TestParamInfo<LoadCase> &info) { return info.param.label; });

TEST_F(IsaHardwareTest, PortOutsideTheListLoadsAsFirstEntryAndIsSavedBackAsIt) {
    card_.WriteCardParameter("io_port", 0x2A0);
    const IsaSelection selection = LoadIsaSelection(card_);
    EXPECT_EQ(kIoPortTexts[selection.ioPort], "0x250");
    SaveIsaSelection(card_, selection);
    EXPECT_EQ(card_.ReadCardParameter("io_port"), 0x250u);
}

// The selection supplies three indices: port 9 is 0x364, segment 0 is 0xA000 and offset 3 is
// 0x6000. The window size has no index and is written as 8192 along with them.
TEST_F(IsaHardwareTest, SaveWritesFourDwordsInOrder) {
    SaveIsaSelection(card_, IsaSelection{9, 0, 3});
    auto values = registry_.values(card_.key());
    ASSERT_TRUE(values.ok());
    ASSERT_EQ(values->size(), 4u);
    EXPECT_EQ((*values)[0].name, "io_port");
    EXPECT_EQ((*values)[0].data, RegData(uint32_t{0x364}));
    EXPECT_EQ((*values)[1].name, "window_segment");
    EXPECT_EQ((*values)[1].data, RegData(uint32_t{0xA000}));
    EXPECT_EQ((*values)[2].name, "window_offset");
    EXPECT_EQ((*values)[2].data, RegData(uint32_t{0x6000}));
    EXPECT_EQ((*values)[3].name, "window_size");
    EXPECT_EQ((*values)[3].data, RegData(uint32_t{8192}));
}

// Loading takes the first equal entry, so this also requires that no list holds the same number
// twice; a repeated entry would come back as the earlier index.
TEST_F(IsaHardwareTest, EverySelectionRoundTrips) {
    for (uint8_t io = 0; io < kIoPortTexts.size(); ++io) {
        for (uint8_t segment = 0; segment < kWindowSegmentTexts.size(); ++segment) {
            for (uint8_t offset = 0; offset < kWindowOffsetTexts.size(); ++offset) {
                const IsaSelection selection{io, segment, offset};
                SaveIsaSelection(card_, selection);
                ASSERT_EQ(LoadIsaSelection(card_), selection);
            }
        }
    }
}

TEST_F(IsaHardwareTest, TextsForTheTextForm) {
    // A default selection is not index 0 throughout: it stands for port 0x360 and segment 0xD000,
    // which are indices 8 and 2.
    const protocol::IsaHardwareText text = isaHardwareText(IsaSelection{});
    EXPECT_EQ(text.ioPort, "0x360");
    EXPECT_EQ(text.memSegment, "0xD000");
    EXPECT_EQ(text.windowOffset, "0x0000");
    EXPECT_EQ(isaListValue(kWindowOffsetTexts, 5), 0xA000u);
    EXPECT_EQ(isaListValue(kIoPortTexts, 99), 0x250u);  // past the list: its first entry
}

}  // namespace
}  // namespace kova::settings
