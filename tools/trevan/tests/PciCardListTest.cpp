// The T440 edition's found-card list, its configured-card line and Set.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/protocol/PciCardList.h"
#include "common/settings/CardParameters.h"
#include "common/settings/KovaIni.h"
#include "common/ui/ScriptedUi.h"
#include "platform/Registry.h"
#include "tests/support/TempRoot.h"
#include "tools/trevan/Configurator.h"

namespace kova::trevan {
namespace {

namespace fs = std::filesystem;
namespace kini = settings::kovaini;
using protocol::PciCardEntry;

class PciCardListTest : public testing::Test {
  protected:
    // The service is registered and the default directory written before startUp, which runs
    // against both. The queued answer covers a box shown on the way, and clearing the records
    // leaves each test with just its own boxes.
    void SetUp() override {
        ASSERT_TRUE(settings::RegisterKovaService(registry_));
        fs::create_directories(root_ / "cfg");
        ASSERT_TRUE(kini::writeString(kini::kSectionTrevan, kini::kKeyDefaultDirectory,
                                      (root_ / "cfg").string()));
        ui_.answer(ui::Answer::Ok);
        ASSERT_TRUE(configurator_.startUp());
        ui_.clearRecords();
    }
    // Reads card 0 through a new CardParameters each time, so the tests see what is in the
    // registry and not what the configurator remembers.
    uint32_t value(std::string_view name) {
        return settings::CardParameters(registry_, 0).ReadCardParameter(name);
    }
    // The list as conf440 would return it, through its 50 bytes.
    void fill(const std::vector<PciCardEntry> &cards, uint16_t count) {
        protocol::PciCardListBytes bytes = protocol::encodePciCardList(cards);
        // Overwrites the low byte of the count, so a test can claim more cards than the reply
        // holds.
        bytes[0] = static_cast<uint8_t>(count);
        configurator_.FillFoundCardList(protocol::decodePciCardList(bytes));
    }

    testsupport::TempRoot root_;
    platform::Registry registry_;
    ui::ScriptedUi ui_;
    // Declared last because it is built from registry_ and ui_, which must exist before it and
    // outlive it.
    Configurator configurator_{t440Edition(), registry_, ui_};
};

TEST_F(PciCardListTest, NoCardFoundLeavesTheListEmptyAndSetDoesNothing) {
    const std::string hiveBefore = testsupport::readFile(registry_.hiveFile());
    fill({}, 0);
    EXPECT_TRUE(configurator_.foundCardLines().empty());
    EXPECT_FALSE(configurator_.SetCardLocation());
    // Comparing the whole hive file shows that a Set with nothing to select wrote no value at all.
    EXPECT_EQ(testsupport::readFile(registry_.hiveFile()), hiveBefore);
    EXPECT_TRUE(configurator_.ShowConfiguredCard().empty());
}

TEST_F(PciCardListTest, DualCpuCardOffersBothCpusAndSetWritesCpuB) {
    // The third field, 1, marks the dual CPU card, so one entry gives two lines.
    fill({{2, 11, 1}}, 1);
    ASSERT_EQ(configurator_.foundCardLines(),
              (std::vector<std::string>{"  2              11              A",
                                        "  2              11              B"}));
    configurator_.selectFoundCard(1);
    ASSERT_TRUE(configurator_.SetCardLocation());
    EXPECT_EQ(value("BusNumber"), 2u);
    EXPECT_EQ(value("SlotNumber"), 11u);
    EXPECT_EQ(value("CPU"), 1u);
    EXPECT_EQ(value("HardWareType"), 440u);
    EXPECT_EQ(configurator_.ShowConfiguredCard(),
              std::vector<std::string>{" 2               11               B"});
    // Set does not save; the next read of the window sees a hardware change.
    configurator_.ReadControls();
    EXPECT_EQ(configurator_.changeState(), ChangeState::HardwareChanged);
    // Saving shows the restart notice, so its answer must be waiting.
    ui_.answer(ui::Answer::Ok);
    ASSERT_TRUE(configurator_.SaveConfiguration());
    EXPECT_EQ(ui_.captions(), std::vector<std::string>{"Restart KOVA Service"});
}

TEST_F(PciCardListTest, TwoDigitBusIsStoredWholeAndSlotZeroShowsNoLocation) {
    fill({{12, 0, 0}}, 1);
    ASSERT_EQ(configurator_.foundCardLines(),
              std::vector<std::string>{" 12               0              A"});
    // No line was selected here, so Set takes the first one.
    ASSERT_TRUE(configurator_.SetCardLocation());
    EXPECT_EQ(value("BusNumber"), 12u);
    EXPECT_EQ(value("SlotNumber"), 0u);
    // Slot 0 is stored like any other number, but the configured-card line treats it as no
    // location and stays empty.
    EXPECT_TRUE(configurator_.ShowConfiguredCard().empty());
}

TEST_F(PciCardListTest, OnlyTheFirstEightCardsAreListed) {
    std::vector<PciCardEntry> cards;
    for (uint16_t i = 0; i < 9; ++i) {
        // Card i gets bus i and slot i + 1, so the eighth and last line shown must be bus 7, slot
        // 8.
        cards.push_back({i, static_cast<uint16_t>(i + 1), 0});
    }
    // The reply holds eight cards whatever its count says.
    fill(cards, 9);
    ASSERT_EQ(configurator_.foundCardLines().size(), 8u);
    EXPECT_EQ(configurator_.foundCardLines().back(), "  7               8              A");
}

TEST(PciCardListLayout, EncodesAtFixedLittleEndianOffsets) {
    // The two bytes of each number differ, so a swapped order would show: 0x0102 is stored as 02
    // then 01. The count takes bytes 0 and 1, the bus 2 and 3, the slot 4 and 5, and the CPU field
    // starts at 6.
    const PciCardEntry card{0x0102, 0x0304, 1};
    const protocol::PciCardListBytes bytes = protocol::encodePciCardList({&card, 1});
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 0x02);
    EXPECT_EQ(bytes[3], 0x01);
    EXPECT_EQ(bytes[4], 0x04);
    EXPECT_EQ(bytes[6], 1);
    EXPECT_EQ(protocol::decodePciCardList(bytes), std::vector<PciCardEntry>{card});
    // A short or empty reply lists nothing beyond what it holds.
    EXPECT_TRUE(protocol::decodePciCardList({}).empty());
}

}  // namespace
}  // namespace kova::trevan
