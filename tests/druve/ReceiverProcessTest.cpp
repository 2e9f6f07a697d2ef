// The receiver's core on the real library, driver and machine: two T380 cards joined by a
// line, configured with kovasetup and loaded with galvor380; text written on one card is read
// by the receiver polling the other, and the druve program itself refuses to run without a
// window.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <thread>

#include "common/cardselect/ToolSettings.h"
#include "common/protocol/CommandBlock.h"
#include "common/protocol/Commands.h"
#include "common/ui/ScriptedUi.h"
#include "tests/support/RunningSystem.h"
#include "tools/druve/Receiver.h"
#include "common/cardselect/VexaToolCards.h"

namespace kova {
namespace {

using testsupport::RunResult;

// The ports and windows here must agree with the kovasetup calls in the test, because the driver
// and loader find the cards by those settings.
constexpr const char *kMachine = R"([card.a]
model = T380
io_port = 0x360
window = 0xD0000

[card.b]
model = T380
io_port = 0x280
window = 0xCA000

[line.l]
ends = a, b
clock_bps = 56000
)";

// The fatal assertion leaves only this helper, so after a failed program the calling test still
// runs on, and the first failure reported is the one to read.
void ok(const std::string &program, const std::vector<std::string> &args) {
    RunResult r = testsupport::run(program, args);
    ASSERT_EQ(r.exitCode, 0) << program << ": " << r.out << r.err;
}

TEST(ReceiverProcess, PollsTheTextTheOtherCardWrites) {
    testsupport::TempRoot root;
    testsupport::RunningSystem machine(root, kMachine);
    ::setenv("KOVA_UI", "none", 1);
    ok("kovasetup", {"directories", "--default-directory", (root / "cfg").string(), "--code-440",
                     std::string(KOVA_FIRMWARE_DIR) + "/bsc.440", "--timeout", "2"});
    ok("kovasetup", {"isa", "0", "--io-port", "0x360", "--window-segment", "0xD000"});
    // Segment times 16 plus offset gives the window of card.b: 0xC000 * 16 + 0xA000 = 0xCA000.
    ok("kovasetup", {"isa", "1", "--io-port", "0x280", "--window-segment", "0xC000",
                     "--window-offset", "0xA000"});
    ASSERT_TRUE(machine.startDriver()) << machine.driverOutput();
    ok("galvor380", {"-0", "-1"});

    RunResult windowless = testsupport::run("druve", {"-1"});
    EXPECT_EQ(windowless.exitCode, 2);
    EXPECT_NE(windowless.err.find("needs a window"), std::string::npos) << windowless.err;

    // Card 1 becomes the default before the receiver starts, since start is given no card option;
    // the text is later sent from card 0, the other end of the line.
    cardselect::ToolSettings("druve.ini").writeDefaultCardNumber(1);
    cardselect::VexaToolCards cards;
    ui::ScriptedUi ui;
    druve::Receiver receiver(cards, ui);
    ASSERT_EQ(receiver.start(""), cardselect::CardSession::StartUp::Registered);
    receiver.openLink();
    // The firmware opened the link at start (auto_open in the default record).
    EXPECT_EQ(receiver.resultLine(), "Return code: 0x01 - Link already open - polling started");

    ASSERT_EQ(VEXARegisterCard(0), VEXA_REGISTER_FIRST_USER);
    protocol::CommandBlock write;
    write.setCommand(protocol::command::kBscWrite);
    // 0x10 and 0x03 are the BSC control characters DLE and ETX, so this text needs the transparent
    // flag set below to cross the line as plain data.
    const std::vector<uint8_t> text = {0x10, 0x03, 0xC1, 0xC2, 0xC3, 0x00, 0xFF, 0x40, 0x41};
    write.setLength(static_cast<uint16_t>(text.size()));
    write.raw()[protocol::blockpos::kBscFlags] = protocol::bscflags::kTransparent;
    std::copy(text.begin(), text.end(), write.data().begin());
    ASSERT_EQ(VEXAControl(write.raw(), 0), 0);

    // The steady clock bounds the wait at ten seconds, so a lost frame fails the expectations
    // below instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (receiver.framesReceived() == 0 && std::chrono::steady_clock::now() < deadline) {
        receiver.pollStep();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(receiver.resultLine(), "Return code: 0x00 - Frames received: 1");
    // Nine bytes fit on one row: the offset, eight bytes, a dash, then the ninth byte, 41, with a
    // trailing space before the line end.
    EXPECT_EQ(receiver.dump(), "Length: 9\r\n0000  10 03 C1 C2 C3 00 FF 40 - 41 \r\n");

    receiver.closeLink();
    EXPECT_EQ(receiver.resultLine(), "Return code: 0x00 - The action was performed successfully");
    EXPECT_FALSE(receiver.polling());
    // The test registered card 0 itself, outside the receiver, so it has to release it itself.
    VEXADeregisterCard(0);
    receiver.end();
    ::unsetenv("KOVA_UI");
}

}  // namespace
}  // namespace kova
