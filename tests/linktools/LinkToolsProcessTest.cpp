// The tester's and the receiver's cores on the real library, driver and machine: two T380
// cards joined by a line, configured with kovasetup and loaded with galvor380. The tester
// writes on one card; the receiver polling the other dumps the text, and the tester reads the
// next one there. The programs themselves refuse to run without a window.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <thread>

#include "common/protocol/CommandBlock.h"
#include "common/protocol/Commands.h"
#include "common/ui/ScriptedUi.h"
#include "tests/support/LinkedPair.h"
#include "tests/support/RunningSystem.h"
#include "tools/druve/Receiver.h"
#include "tools/solka/Tester.h"
#include "common/cardselect/VexaToolCards.h"

namespace kova {
namespace {

using testsupport::RunResult;

TEST(LinkToolsProcess, TheTesterWritesTheReceiverDumpsAndTheTesterReads) {
    testsupport::TempRoot root;
    testsupport::RunningSystem machine(root, testsupport::kLinkedT380Pair);
    ::setenv("KOVA_UI", "none", 1);
    ASSERT_EQ(testsupport::startLinkedPair(root, machine, KOVA_FIRMWARE_DIR), "");

    for (const char *tool : {"druve", "solka"}) {
        RunResult windowless = testsupport::run(tool, {"-1"});
        EXPECT_EQ(windowless.exitCode, 2) << tool;
        EXPECT_NE(windowless.err.find("needs a window"), std::string::npos) << windowless.err;
    }

    cardselect::VexaToolCards cards;
    ui::ScriptedUi ui;
    druve::Receiver receiver(cards, ui);
    ASSERT_EQ(receiver.start("-1"), cardselect::CardSession::StartUp::Registered);
    receiver.openLink();
    // The firmware opened the link at start (auto_open in the default record).
    EXPECT_EQ(receiver.resultLine(), "Return code: 0x01 - Link already open - polling started");

    solka::Tester sender(cards, ui);
    ASSERT_EQ(sender.start("-0"), cardselect::CardSession::StartUp::Registered);
    sender.write(solka::WriteOptions{"00", true, protocol::TextEnd::Etx}, "10 03 C1 C2 C3 00 FF 40 41");
    ASSERT_EQ(sender.resultLine(), "Return code: 0x00 - The action was performed successfully");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (receiver.framesReceived() == 0 && std::chrono::steady_clock::now() < deadline) {
        receiver.pollStep();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(receiver.resultLine(), "Return code: 0x00 - Frames received: 1");
    EXPECT_EQ(receiver.dump(), "Length: 9\r\n0000  10 03 C1 C2 C3 00 FF 40 - 41 \r\n");

    // The tester reads the next text at the receiving card itself.
    solka::Tester reader(cards, ui);
    ASSERT_EQ(reader.start("-1"), cardselect::CardSession::StartUp::Registered);
    sender.write(solka::WriteOptions{"00", false, protocol::TextEnd::Etb}, "C8 C9");
    std::string line;
    const auto readDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < readDeadline) {
        reader.read("00");
        line = reader.resultLine();
        if (line != "Return code: 0x01 - No text message available at this station") {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(line, "Return code: 0x00 - 2 bytes (ETB): C8 C9 ");

    receiver.closeLink();
    EXPECT_EQ(receiver.resultLine(), "Return code: 0x00 - The action was performed successfully");
    EXPECT_FALSE(receiver.polling());
    // One library state serves the three: the other two give their cards up, the receiver
    // ends the program's use of the library.
    cards.deregisterCard(1);
    cards.deregisterCard(0);
    receiver.end();
    ::unsetenv("KOVA_UI");
}

}  // namespace
}  // namespace kova
