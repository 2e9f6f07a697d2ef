// The receiver's core on a passive card, on the real library, driver and machine: a third
// T380 card on the line of a linked pair, configured with passive receive, shows the text
// that crosses the line in each direction while the tester writes on the two other cards.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <thread>

#include "common/cardselect/VexaToolCards.h"
#include "common/ui/ScriptedUi.h"
#include "tests/support/RunningSystem.h"
#include "tools/druve/Receiver.h"
#include "tools/solka/Tester.h"

namespace kova {
namespace {

using testsupport::RunResult;

const char *const kTappedPair = R"([card.a]
model = T380
io_port = 0x360
window = 0xD0000

[card.b]
model = T380
io_port = 0x280
window = 0xCA000

[card.t]
model = T380
io_port = 0x250
window = 0xCC000

[line.l]
ends = a, b, t
clock_bps = 56000
)";

// Polls the receiver as its main loop does until it has counted `frames`, for at most ten
// seconds.
void pollUntil(druve::Receiver &receiver, uint32_t frames) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (receiver.framesReceived() < frames && std::chrono::steady_clock::now() < deadline) {
        receiver.pollStep();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(PassiveReceiverProcess, TheReceiverOnAPassiveCardShowsBothDirectionsOfALiveExchange) {
    testsupport::TempRoot root;
    testsupport::RunningSystem machine(root, kTappedPair);
    ::setenv("KOVA_UI", "none", 1);
    const std::vector<std::vector<std::string>> setups{
        {"directories", "--default-directory", (root / "cfg").string(), "--code-440",
         std::string(KOVA_FIRMWARE_DIR) + "/bsc.440", "--timeout", "2"},
        {"isa", "0", "--io-port", "0x360", "--window-segment", "0xD000"},
        {"isa", "1", "--io-port", "0x280", "--window-segment", "0xC000", "--window-offset",
         "0xA000"},
        {"isa", "2", "--io-port", "0x250", "--window-segment", "0xC000", "--window-offset",
         "0xC000", "--set", "misc_bits=0x01"}};
    for (const auto &args : setups) {
        RunResult result = testsupport::run("kovasetup", args);
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    }
    ASSERT_TRUE(machine.startDriver()) << machine.driverOutput();
    RunResult load = testsupport::run("galvor380", {"-0", "-1", "-2"});
    ASSERT_EQ(load.exitCode, 0) << load.out << load.err;

    cardselect::VexaToolCards cards;
    ui::ScriptedUi ui;
    druve::Receiver receiver(cards, ui);
    ASSERT_EQ(receiver.start("-2"), cardselect::CardSession::StartUp::Registered);
    receiver.openLink();
    EXPECT_TRUE(receiver.polling());

    solka::Tester left(cards, ui);
    ASSERT_EQ(left.start("-0"), cardselect::CardSession::StartUp::Registered);
    left.write(solka::WriteOptions{"00", true, protocol::TextEnd::Etx},
               "10 03 C1 C2 C3 00 FF 40 41");
    ASSERT_EQ(left.resultLine(), "Return code: 0x00 - The action was performed successfully");
    pollUntil(receiver, 1);
    EXPECT_EQ(receiver.resultLine(), "Return code: 0x00 - Frames received: 1");
    EXPECT_EQ(receiver.dump(), "Length: 9\r\n0000  10 03 C1 C2 C3 00 FF 40 - 41 \r\n");

    // The other direction, and the passive card still transmits nothing of its own.
    solka::Tester right(cards, ui);
    ASSERT_EQ(right.start("-1"), cardselect::CardSession::StartUp::Registered);
    right.write(solka::WriteOptions{"00", false, protocol::TextEnd::Etb}, "D1 D2 D3");
    ASSERT_EQ(right.resultLine(), "Return code: 0x00 - The action was performed successfully");
    pollUntil(receiver, 2);
    EXPECT_EQ(receiver.resultLine(), "Return code: 0x00 - Frames received: 2");
    EXPECT_EQ(receiver.dump(), "Length: 3\r\n0000  D1 D2 D3 \r\n");

    // Both texts also reached the cards they were written to.
    solka::Tester reader(cards, ui);
    ASSERT_EQ(reader.start("-1"), cardselect::CardSession::StartUp::Registered);
    reader.read("00");
    EXPECT_EQ(reader.resultLine(),
              "Return code: 0x00 - 9 bytes (Transp ETX): 10 03 C1 C2 C3 00 FF 40 41 ");

    receiver.closeLink();
    EXPECT_FALSE(receiver.polling());
    cards.deregisterCard(1);
    cards.deregisterCard(0);
    receiver.end();
    ::unsetenv("KOVA_UI");
}

}  // namespace
}  // namespace kova
