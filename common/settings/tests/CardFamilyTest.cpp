/*
 * Checks how each edition classifies a card from its stored registry values and what a takeover
 * removes. A table of value sets is passed to RecognizeCard for both editions. A second fixture
 * then runs the longer sequence of recognising a foreign card, deleting its values, loading,
 * saving and setting, and compares the value names left in the card's key along the way. The order
 * matters there, because each step works on what the previous one left in the registry.
 */
#include "common/settings/CardFamily.h"

#include <gtest/gtest.h>

#include <set>

#include "common/settings/IsaHardware.h"
#include "common/settings/T440Location.h"
#include "tests/support/TempRoot.h"

namespace kova::settings {
namespace {

struct FamilyCase {
    const char *label;
    std::vector<std::pair<const char *, uint32_t>> values;
    CardFamily isa;
    CardFamily t440;
};

void PrintTo(const FamilyCase &c, std::ostream *out) {
    *out << c.label;
}

class CardFamilyTest : public testing::TestWithParam<FamilyCase> {
  protected:
    // Declared before registry_, so it is constructed first and destroyed last, and the registry
    // lives entirely within the temporary root's lifetime.
    testsupport::TempRoot root_;
    platform::Registry registry_;
};

TEST_P(CardFamilyTest, BothEditions) {
    CardParameters card(registry_, 6);
    for (const auto &[name, value] : GetParam().values) {
        card.WriteCardParameter(name, value);
    }
    EXPECT_EQ(RecognizeCard(Edition::Isa, card), GetParam().isa);
    EXPECT_EQ(RecognizeCard(Edition::T440, card), GetParam().t440);
}

// In these rows an edition's own marker decides first: window_segment for ISA, HardWareType for
// T440. With its own marker set the card is Configured, with only the other one set it is
// OtherFamily, and with neither it is NotConfigured. A stored zero counts as not set, so io_port
// 0x360 with segment 0 is NotConfigured for both editions, while 0xC000 together with 440 is
// Configured for both.
INSTANTIATE_TEST_SUITE_P(
    Recognition, CardFamilyTest,
    testing::Values(
        FamilyCase{"NoKey", {}, CardFamily::NotConfigured, CardFamily::NotConfigured},
        FamilyCase{"IsaCard",
                   {{"io_port", 0x360}, {"window_segment", 0xD000}, {"window_offset", 0}},
                   CardFamily::Configured,
                   CardFamily::OtherFamily},
        FamilyCase{"SegmentZero",
                   {{"io_port", 0x360}, {"window_segment", 0}},
                   CardFamily::NotConfigured,
                   CardFamily::NotConfigured},
        FamilyCase{"T440Card",
                   {{"BusNumber", 2}, {"SlotNumber", 11}, {"CPU", 0}, {"HardWareType", 440}},
                   CardFamily::OtherFamily,
                   CardFamily::Configured},
        FamilyCase{"LocationWithoutHardWareType",
                   {{"BusNumber", 2}, {"SlotNumber", 11}, {"CPU", 1}},
                   CardFamily::NotConfigured,
                   CardFamily::NotConfigured},
        FamilyCase{"HardWareTypeZero",
                   {{"HardWareType", 0}, {"window_segment", 0xC000}},
                   CardFamily::Configured,
                   CardFamily::OtherFamily},
        FamilyCase{"BothFamiliesEachClaimsIt",
                   {{"window_segment", 0xC000}, {"HardWareType", 440}},
                   CardFamily::Configured,
                   CardFamily::Configured}),
    [](const testing::TestParamInfo<FamilyCase> &info) { return info.param.label; });

// Every value each edition ever writes, from the takeover through the new entry's save and
// Set: the ISA edition never writes HardWareType and the T440 edition never writes window
// values.
class EditionWritesTest : public testing::Test {
  protected:
    std::set<std::string> storedNames(unsigned card) {
        std::set<std::string> names;
        auto values = registry_.values(cardKey(card));
        // A key that does not exist makes values() fail, which ends up as an empty set here. An
        // empty result therefore means either no key or a key without values.
        if (values.ok()) {
            for (const auto &value : *values) {
                names.insert(value.name);
            }
        }
        return names;
    }
    testsupport::TempRoot root_;
    platform::Registry registry_;
};

TEST_F(EditionWritesTest, IsaEditionTakesOverAT440Card) {
    CardParameters card(registry_, 1);
    SetT440Location(card, T440Location{2, 11, 1});
    ASSERT_EQ(RecognizeCard(Edition::Isa, card), CardFamily::OtherFamily);
    DeleteOtherFamilyValues(Edition::Isa, card);
    EXPECT_TRUE(storedNames(1).empty());
    // After the deletion the load finds nothing and yields index 0 for each list. This save and
    // the next one, with the defaults, write the same four names, so the set below holds for both.
    SaveIsaSelection(card, LoadIsaSelection(card));
    SaveIsaSelection(card, IsaSelection{});
    EXPECT_EQ(storedNames(1),
              (std::set<std::string>{"io_port", "window_segment", "window_offset", "window_size"}));
    EXPECT_EQ(RecognizeCard(Edition::Isa, card), CardFamily::Configured);
    EXPECT_EQ(RecognizeCard(Edition::T440, card), CardFamily::OtherFamily);
}

TEST_F(EditionWritesTest, T440EditionTakesOverAnIsaCard) {
    CardParameters card(registry_, 0);
    SaveIsaSelection(card, IsaSelection{});
    ASSERT_EQ(RecognizeCard(Edition::T440, card), CardFamily::OtherFamily);
    DeleteOtherFamilyValues(Edition::T440, card);
    EXPECT_TRUE(storedNames(0).empty());
    SaveT440Location(card, LoadT440Location(card));
    // Saving a location does not write HardWareType, so the card is still unrecognised. Only
    // SetT440Location adds the 440 that makes it Configured.
    EXPECT_EQ(RecognizeCard(Edition::T440, card), CardFamily::NotConfigured);
    SetT440Location(card, T440Location{0, 5, 1});
    EXPECT_EQ(storedNames(0),
              (std::set<std::string>{"BusNumber", "SlotNumber", "CPU", "HardWareType"}));
    EXPECT_EQ(RecognizeCard(Edition::T440, card), CardFamily::Configured);
    EXPECT_EQ(RecognizeCard(Edition::Isa, card), CardFamily::OtherFamily);
}

// The card starts with the values of both families plus one that belongs to neither. Each
// edition's deletion must take away the other family's four names and leave the rest, so after
// both calls just the unrelated value remains.
TEST_F(EditionWritesTest, TakeoverDeletesOnlyTheOtherFamilysValues) {
    CardParameters card(registry_, 3);
    SaveIsaSelection(card, IsaSelection{});
    SetT440Location(card, T440Location{1, 2, 0});
    card.WriteCardParameter("Unrelated", 7);
    DeleteOtherFamilyValues(Edition::Isa, card);
    EXPECT_EQ(storedNames(3), (std::set<std::string>{"io_port", "window_segment", "window_offset",
                                                     "window_size", "Unrelated"}));
    DeleteOtherFamilyValues(Edition::T440, card);
    EXPECT_EQ(storedNames(3), (std::set<std::string>{"Unrelated"}));
}

}  // namespace
}  // namespace kova::settings
