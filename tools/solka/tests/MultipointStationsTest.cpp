// The tester's "Add >>" and "List Active" against the firmware model of three cards on one
// multipoint line (card 0 the control station, cards 1 and 2 tributaries), each command going
// through the cards' mailboxes as the library would carry it.
#include <gtest/gtest.h>

#include "common/cardselect/ToolCards.h"
#include "common/protocol/Commands.h"
#include "common/ui/ScriptedUi.h"
#include "sim/firmware/tests/FirmwareRig.h"
#include "tests/support/TempRoot.h"
#include "tools/solka/Tester.h"

namespace kova::solka {
namespace {

using protocol::BscConfig;
namespace bscparam = protocol::bscparam;

// The library as far as the tester uses it, over the in-process machine.
class RigCards : public cardselect::ToolCards {
  public:
    explicit RigCards(sim::testing::FirmwareRig &rig) : rig_(rig) {}
    // The machine has three cards, so numbers 0 to 2 register and a higher one gets 0.
    int registerCard(uint8_t card) override { return card < 3 ? 2 : 0; }
    int deregisterCard(uint8_t) override { return 2; }
    uint32_t getCards() override { return 0x00070000; }
    int setup() override { return 1; }
    int cleanup() override { return 1; }
    // The card number picks the machine's card by letter: 0 is "a", 2 is "c". The payload is
    // copied out before the command runs. The reply's header replaces the block's, so the tester
    // reads the returned length and station from the same block it sent.
    uint8_t control(protocol::CommandBlock &block, uint8_t card) override {
        std::vector<uint8_t> data(block.payload().begin(), block.payload().end());
        sim::testing::Reply reply =
            rig_.command(std::string(1, static_cast<char>('a' + card)), block.header(), data);
        block.setHeader(reply.header);
        std::copy(reply.data.begin(), reply.data.end(), block.data().begin());
        return reply.returnCode();
    }

  private:
    sim::testing::FirmwareRig &rig_;
};

// The cards differ only in the secondary flag: 0 for the control station, 1 for a tributary.
BscConfig config(bool secondary) {
    BscConfig c = sim::testing::testConfig(true);
    c.set(bscparam::kSecondaryStation, secondary ? 1 : 0);
    c.set(bscparam::kResponseTimer, 10);
    return c;
}

TEST(SolkaOnMultipointLine, AddStationAndListActiveShowThePolledStations) {
    testsupport::TempRoot root;
    sim::testing::FirmwareRig rig(sim::testing::t380Machine(3, false) +
                                  "[line.l1]\nends = a, b, c\n");
    rig.load("a", config(false), "bscmp.310");
    rig.load("b", config(true), "bscmp.310");
    rig.load("c", config(true), "bscmp.310");
    RigCards cards(rig);
    ui::ScriptedUi ui;
    Tester onTributary{cards, ui};
    ASSERT_EQ(onTributary.start("-1"), cardselect::CardSession::StartUp::Registered);
    // These are the addresses the control station adds further down, so this tributary is the one
    // that answers its polls.
    EXPECT_EQ(onTributary.addStation("C1", "61", "40"), "00");
    EXPECT_EQ(onTributary.resultLine(),
              "Return code: 0x00 - Successfully added station number 00 (hex)");

    Tester onControl{cards, ui};
    ASSERT_EQ(onControl.start("-0"), cardselect::CardSession::StartUp::Registered);
    onControl.listActive();
    // "None" stands for an empty station list. Once stations are added but not yet active, the
    // line ends after the dash instead, as checked below.
    EXPECT_EQ(onControl.resultLine(), "Return code: 0x00 - None");
    // Each card numbers its stations from 00 by itself, so the control station gives 00 although
    // the tributary already has one.
    EXPECT_EQ(onControl.addStation("C1", "61", "40"), "00");
    EXPECT_EQ(onControl.addStation("C2", "62", "40"), "01");  // nobody answers for it
    EXPECT_FALSE(onControl.addStation("C1", "61", "40"));
    EXPECT_EQ(onControl.resultLine(), "Return code: 0x02 - The station had already been added");
    onControl.listActive();
    EXPECT_EQ(onControl.resultLine(), "Return code: 0x00 - ");  // none polled yet

    // The machine has to run for the polls to take place. After that 00 is active at both ends,
    // while 01, which has no partner, stays out of the list.
    rig.run(2000);
    onControl.listActive();
    EXPECT_EQ(onControl.resultLine(), "Return code: 0x00 - 00 ");
    onTributary.listActive();
    EXPECT_EQ(onTributary.resultLine(), "Return code: 0x00 - 00 ");
    onControl.end();
    onTributary.end();
}

}  // namespace
}  // namespace kova::solka
