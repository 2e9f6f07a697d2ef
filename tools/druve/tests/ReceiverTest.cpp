/*
 * Drives the receiver without a window, against fake cards, a scripted user interface and a clock
 * that the test moves by hand. A test queues the replies it wants, calls the receiver and then
 * checks the shown text, the counters and the blocks that went out. With nothing queued, a command
 * succeeds and a read finds nothing, so many steps need no reply at all.
 */
#include "tools/druve/Receiver.h"

#include <gtest/gtest.h>

#include "common/cardselect/ToolSettings.h"
#include "common/protocol/Commands.h"
#include "common/ui/ScriptedUi.h"
#include "platform/Clock.h"
#include "tests/support/TempRoot.h"
#include "common/cardselect/tests/FakeToolCards.h"

namespace kova::druve {
namespace {

namespace command = protocol::command;
using cardselect::testing::FakeToolCards;
using cardselect::testing::Reply;

// Starts every test with card 3 registered, polling off and the tick count at 1000.
class ReceiverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Written before the start, because the empty command line makes the receiver take the
        // default card from these settings.
        cardselect::ToolSettings("druve.ini").writeDefaultCardNumber(3);
        ASSERT_EQ(receiver.start(""), cardselect::CardSession::StartUp::Registered);
    }

    // Lists the command codes in the order they were sent, so a test can compare a whole sequence
    // at once.
    std::vector<uint8_t> commandsSent() const {
        std::vector<uint8_t> codes;
        for (const auto &block : cards.sent) {
            codes.push_back(block.command());
        }
        return codes;
    }

    testsupport::TempRoot root;
    platform::ManualClock clock{1000};
    platform::ScopedClock scopedClock{clock};
    FakeToolCards cards;
    ui::ScriptedUi ui;
    // Declared last because it refers to the cards and the interface above: they are built before
    // it and destroyed after it.
    Receiver receiver{cards, ui};
};

// Registration alone must not start any polling; that takes openLink.
TEST_F(ReceiverTest, StartsOnTheDefaultCardAndEndsByDeregisteringAndCleaningUp) {
    EXPECT_EQ(receiver.title(), "DRUVE - Receive for BSCV2 (P-T-P/Passive) (Card 3)");
    EXPECT_FALSE(receiver.polling());
    receiver.end();
    EXPECT_EQ(cards.calls,
              (std::vector<std::string>{"setup", "register 3", "deregister 3", "cleanup"}));
}

TEST_F(ReceiverTest, ReadsAreSpacedMoreThan200MillisecondsAndEachFrameIsCountedAndDumped) {
    receiver.openLink();
    EXPECT_EQ(receiver.resultLine(), "Return code: 0x00 - The action was performed successfully");
    EXPECT_TRUE(receiver.polling());

    // No time has passed since the link was opened, and opening counts as the last read.
    EXPECT_FALSE(receiver.pollStep());
    clock.advance(200);
    EXPECT_FALSE(receiver.pollStep());  // at most 200 ms since the last read: nothing
    // Now 201 ms have passed, the first value above the limit.
    clock.advance(1);
    cards.replies.push_back(Reply{0, {0x40, 0x41, 0x42}});
    EXPECT_TRUE(receiver.pollStep());
    EXPECT_EQ(receiver.resultLine(), "Return code: 0x00 - Frames received: 1");
    EXPECT_EQ(receiver.dump(), "Length: 3\r\n0000  40 41 42 \r\n");
    EXPECT_TRUE(receiver.indicator());
    EXPECT_FALSE(receiver.pollStep());  // the spacing starts again from this read

    // No traffic: the line and the dump keep their contents while the indicator blinks.
    clock.advance(201);
    EXPECT_TRUE(receiver.pollStep());
    EXPECT_EQ(receiver.resultLine(), "Return code: 0x00 - Frames received: 1");
    EXPECT_EQ(receiver.dump(), "Length: 3\r\n0000  40 41 42 \r\n");
    EXPECT_FALSE(receiver.indicator());

    clock.advance(201);
    cards.replies.push_back(Reply{0, {0x7F}});
    EXPECT_TRUE(receiver.pollStep());
    EXPECT_EQ(receiver.resultLine(), "Return code: 0x00 - Frames received: 2");
    // The dump holds the last frame only, while the count goes on to 2.
    EXPECT_EQ(receiver.dump(), "Length: 1\r\n0000  7F \r\n");
    // One open and three reads: the calls to pollStep that returned false sent nothing.
    EXPECT_EQ(commandsSent(), (std::vector<uint8_t>{command::kOpenLink, command::kBscRead,
                                                    command::kBscRead, command::kBscRead}));
    for (uint8_t card : cards.sentTo) {
        EXPECT_EQ(card, 3);
    }
}

TEST_F(ReceiverTest, TheSpacingHoldsAcrossTheWrapOfTheTickCount) {
    // The clock starts at 1000, so this brings the count to 0xFFFFFFFF - 100.
    clock.advance(0xFFFFFFFFu - 1000 - 100);  // 100 ms before the count wraps
    receiver.openLink();
    clock.advance(200);  // wrapped
    // The count is now 99, yet the unsigned difference from the last read is exactly 200, which is
    // not enough. A signed or wider subtraction would go wrong here.
    EXPECT_FALSE(receiver.pollStep());
    clock.advance(1);
    EXPECT_TRUE(receiver.pollStep());
}

TEST_F(ReceiverTest, OpeningTwiceRestartsTheCountAndClosingStopsPollingWhateverTheAnswer) {
    receiver.openLink();
    clock.advance(201);
    cards.replies.push_back(Reply{0, {1}});
    receiver.pollStep();
    ASSERT_EQ(receiver.framesReceived(), 1u);

    // The second open is answered with a code other than 0, and polling and the fresh count must
    // not depend on that.
    cards.replies.push_back(Reply{0x01, {}});
    receiver.openLink();
    EXPECT_EQ(receiver.resultLine(), "Return code: 0x01 - Link already open - polling started");
    EXPECT_TRUE(receiver.polling());
    EXPECT_EQ(receiver.framesReceived(), 0u);

    receiver.closeLink();
    EXPECT_FALSE(receiver.polling());
    // Closing a closed link reports it in the result line and leaves polling off.
    cards.replies.push_back(Reply{0x01, {}});
    receiver.closeLink();
    EXPECT_EQ(receiver.resultLine(), "Return code: 0x01 - Link already closed - polling stopped");
    EXPECT_FALSE(receiver.polling());
    clock.advance(1000);
    EXPECT_FALSE(receiver.pollStep());
}

// The two failures are told apart by their codes: 0x0A replaces the result line, 0x04 leaves the
// line from the previous poll standing. Neither counts as a frame.
TEST_F(ReceiverTest, ATimedOutReadIsShownAtEveryPollOtherFailuresAreSilent) {
    receiver.openLink();
    clock.advance(201);
    cards.replies.push_back(Reply{0x0A, {}});
    receiver.pollStep();
    EXPECT_EQ(receiver.resultLine(), "Return code: 0x0A - Hardware timeout error");

    clock.advance(201);
    cards.replies.push_back(Reply{0x04, {}});  // the device is closed: nothing changes
    receiver.pollStep();
    EXPECT_EQ(receiver.resultLine(), "Return code: 0x0A - Hardware timeout error");
    EXPECT_EQ(receiver.framesReceived(), 0u);
}

TEST_F(ReceiverTest, CommErrorsShowEveryCounterByte) {
    cards.replies.push_back(Reply{0, std::vector<uint8_t>(8, 1)});
    receiver.commErrors();
    // Each counter takes three columns and a space, which gives the two blanks before each 1 and
    // the blank at the end.
    EXPECT_EQ(receiver.resultLine(), "Return code: 0x00 -   1   1   1   1   1   1   1   1 ");
    cards.replies.push_back(Reply{0x05, {}});
    receiver.commErrors();
    // On a failure the line ends with the failure text, and no counters follow it.
    EXPECT_EQ(receiver.resultLine(), "Return code: 0x05 - Error performing operation");
}

// The receiver uses one block for all its commands, so what the last reply left in it goes out
// again with the next command. This test pins that down: clearing the block between commands would
// make it fail.
TEST_F(ReceiverTest, OnlyCommandAndLengthAreSetTheRestKeepsThePreviousReply) {
    cards.replies.push_back(Reply{0x00, {9, 9, 9}});
    receiver.commErrors();
    receiver.openLink();
    const protocol::CommandBlock &open = cards.sent.back();
    EXPECT_EQ(open.command(), command::kOpenLink);
    // The reply before had three data bytes; the length is set back to 0 while the bytes
    // themselves stay.
    EXPECT_EQ(open.length(), 0);
    // The previous reply's return code and data are still in the block that goes out.
    EXPECT_EQ(open.returnCode(), 0x00);
    EXPECT_EQ(open.data()[0], 9);
}

// Selecting another card touches neither the polling flag nor the time of the last read, so the
// next read falls due as before but goes to card 5.
TEST_F(ReceiverTest, TheCardChangesWithoutStoppingThePolling) {
    receiver.openLink();
    ui.answerCardSelection(ui::CardSelection{true, 5, false, false});
    ASSERT_TRUE(receiver.selectCard());
    EXPECT_EQ(receiver.card(), 5);
    EXPECT_TRUE(receiver.polling());
    clock.advance(201);
    receiver.pollStep();
    EXPECT_EQ(cards.sentTo.back(), 5);
}

TEST_F(ReceiverTest, AboutShowsTheInformationBox) {
    receiver.about();
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].caption, "About DRUVE (BSCV2) v1.0nt");
    EXPECT_EQ(ui.boxes()[0].icon, ui::Icon::Information);
    // The first 29 characters are the whole first line of the text.
    EXPECT_EQ(ui.boxes()[0].text.substr(0, 29), "DRUVE for NT - BSCV2 Receiver");
}

}  // namespace
}  // namespace kova::druve
