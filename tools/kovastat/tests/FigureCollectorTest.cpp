/*
 * Runs FigureCollector against the fake cards and checks both sides: the Reading it returns, and
 * the commands and registrations the fake logged. The tests set up cards first, call read() once,
 * then compare. They cover a full reading, a stuck card, a refused command, a refused
 * registration, a selection of cards and a driver that does not open.
 */
#include <gtest/gtest.h>

#include "tools/kovastat/FigureCollector.h"
#include "tools/kovastat/tests/FakeCards.h"

namespace kova::stat {
namespace {

using protocol::command::kLinkStatus;
using protocol::command::kReadBscErrStats;
using protocol::command::kReadCommsErrStats;
using protocol::command::kReadModemStatus;
using protocol::command::kReadOperationalStats;

class FigureCollectorTest : public ::testing::Test {
  protected:
    testing::FakeCards cards;
    testing::FakeLocator locator;
    FigureCollector collector{cards, locator};
};

TEST_F(FigureCollectorTest, ReadsEveryConfiguredCardWithTheFiveReadCommandsOnly) {
    cards.cards[0].link = {3, 1, 2, 1, 0, 1};
    // 0x28 is 0x20 and 0x08 together and must decode to both signals on; card 5 below has only
    // 0x08, which must give the first signal alone.
    cards.cards[0].modemByte = 0x28;
    cards.cards[0].operational.counters[0] = 12;
    // Index 41 is the last of the 42 counters, and 65535 the largest 16-bit value; 22 and 7 below
    // are likewise the last places of their records. A record cut short or shifted would show.
    cards.cards[0].operational.counters[41] = 65535;
    cards.cards[0].bscErrors.counters[22] = 9;
    cards.cards[0].commsErrors.counters[7] = 4;
    cards.cards[5].modemByte = 0x08;
    // Marks card 5 as registered before the reading starts, while card 0 is not.
    cards.registeredBits = 1u << 5;

    // An empty selection means every configured card.
    const Reading reading = collector.read({});

    ASSERT_TRUE(reading.driverOpen);
    EXPECT_EQ(reading.timeoutSeconds, 7u);
    ASSERT_EQ(reading.cards.size(), 2u);
    const CardFigures &first = reading.cards[0];
    EXPECT_EQ(first.card, 0u);
    EXPECT_EQ(first.place.model, "ISA");
    EXPECT_FALSE(first.registered);
    EXPECT_EQ(first.outcome, CardOutcome::Answered);
    EXPECT_EQ(first.link, (protocol::LinkStatus{3, 1, 2, 1, 0, 1}));
    EXPECT_EQ(first.modem, (protocol::ModemStatus{true, true}));
    EXPECT_EQ(first.operational, cards.cards[0].operational);
    EXPECT_EQ(first.bscErrors, cards.cards[0].bscErrors);
    EXPECT_EQ(first.commsErrors, cards.cards[0].commsErrors);
    EXPECT_TRUE(reading.cards[1].registered);
    EXPECT_EQ(reading.cards[1].modem, (protocol::ModemStatus{true, false}));

    const std::vector<uint8_t> commands = {kLinkStatus, kReadModemStatus, kReadOperationalStats,
                                           kReadBscErrStats, kReadCommsErrStats};
    // Two cards times five commands. Entries 0 to 4 belong to card 0 and 5 to 9 to card 5, each
    // group in the order listed above.
    ASSERT_EQ(cards.sent.size(), 10u);
    for (std::size_t i = 0; i < cards.sent.size(); ++i) {
        EXPECT_EQ(cards.sent[i].first, i < 5 ? 0u : 5u);
        EXPECT_EQ(cards.sent[i].second, commands[i % 5]) << i;
    }
    // Every registration of the reading was given back.
    EXPECT_EQ(cards.registrations[0], 0);
    EXPECT_EQ(cards.registrations[5], 0);
}

TEST_F(FigureCollectorTest, AStuckCardCostsOneTimeOutAndTheNextCardIsStillRead) {
    cards.cards[0].stuck = true;
    cards.cards[1].operational.counters[5] = 3;

    const Reading reading = collector.read({});

    ASSERT_EQ(reading.cards.size(), 2u);
    EXPECT_EQ(reading.cards[0].outcome, CardOutcome::TimedOut);
    // The first time-out ends the reading of this card. Trying all five commands would cost five
    // waits.
    EXPECT_EQ(reading.cards[0].timeouts, 1u);
    EXPECT_FALSE(reading.cards[0].link);
    EXPECT_FALSE(reading.cards[0].operational);
    EXPECT_EQ(reading.cards[1].outcome, CardOutcome::Answered);
    ASSERT_TRUE(reading.cards[1].operational);
    EXPECT_EQ(reading.cards[1].operational->counters[5], 3);
    // One command to the stuck card, five to the other.
    ASSERT_EQ(cards.sent.size(), 6u);
    EXPECT_EQ(cards.sent[0], (std::pair<unsigned, uint8_t>{0, kLinkStatus}));
    // The registration is given back after a time-out too.
    EXPECT_EQ(cards.registrations[0], 0);
}

TEST_F(FigureCollectorTest, ARefusedCommandLeavesOnlyItsRecordOut) {
    // This command fails with 0x01, which is not the time-out code, so the two commands after it
    // are still sent and their records must be present.
    cards.cards[0].failingCommands = {kReadOperationalStats};
    cards.cards[0].bscErrors.counters[1] = 2;
    const Reading reading = collector.read({});
    const CardFigures &card = reading.cards.at(0);
    EXPECT_EQ(card.outcome, CardOutcome::Answered);
    EXPECT_FALSE(card.operational);
    ASSERT_TRUE(card.bscErrors);
    EXPECT_EQ(card.bscErrors->counters[1], 2);
    EXPECT_TRUE(card.link && card.modem && card.commsErrors);
}

TEST_F(FigureCollectorTest, ACardThatCannotBeRegisteredGetsNoCommand) {
    cards.cards[0].refusesRegistration = true;
    // The subscript alone inserts a card with default records.
    cards.cards[1];
    const Reading reading = collector.read({});
    EXPECT_EQ(reading.cards.at(0).outcome, CardOutcome::NotReadable);
    EXPECT_EQ(reading.cards.at(1).outcome, CardOutcome::Answered);
    // The log may hold card 1 only: without a registration, card 0 must not be sent anything.
    for (const auto &[card, command] : cards.sent) {
        EXPECT_EQ(card, 1u);
    }
}

TEST_F(FigureCollectorTest, ReadsOnlyTheSelectedCardsInTheirOrder) {
    cards.cards[0];
    cards.cards[3];
    cards.cards[9];
    // The result keeps the order asked for, 9 before 3, and leaves out card 0, which is configured
    // but not selected.
    const Reading reading = collector.read({9, 3});
    ASSERT_EQ(reading.cards.size(), 2u);
    EXPECT_EQ(reading.cards[0].card, 9u);
    EXPECT_EQ(reading.cards[1].card, 3u);
}

TEST_F(FigureCollectorTest, NoDriverMeansNoCard) {
    // With a card configured, the empty result can only come from the failed setup().
    cards.cards[0];
    cards.driverOpens = false;
    const Reading reading = collector.read({});
    EXPECT_FALSE(reading.driverOpen);
    EXPECT_TRUE(reading.cards.empty());
    EXPECT_TRUE(cards.sent.empty());
}

}  // namespace
}  // namespace kova::stat
