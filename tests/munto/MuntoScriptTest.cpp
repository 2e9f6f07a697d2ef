// munto with its commands piped in, against kovasim and kovad: the whole output compared with
// the expected text, the card's memory and ports checked through kovasim, and the exit codes
// as the shell sees them.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "common/protocol/DriverRequests.h"
#include "platform/DeviceClient.h"
#include "tests/munto/MuntoSystem.h"

namespace kova::testsupport {
namespace {

// Padding for the blank cells of a dump row. A byte takes three columns ("48 "), so n missing
// bytes leave n * 3 blanks, and the "- " between the halves adds 2 more when a row stops before
// the ninth byte. A row of 12 bytes needs 4 * 3, one of 8 bytes needs 8 * 3 + 2.
std::string spaces(size_t n) {
    return std::string(n, ' ');
}

using MuntoScript = MuntoSystem;

// Runs one session in which later commands depend on the window and dump range left by earlier
// ones, so the order of the script lines matters. The output is checked first, then the file, then
// the card's memory as kovasim sees it, which shows that the bytes really landed in the expected
// page.
TEST_F(MuntoScript, T310SessionWritesDumpsAndMovesTheWindow) {
    auto file = (root / "dumps.txt").string();
    std::string script =
        "sh c\n"
        "enter 100 48 65 6C 6C 6F 2C 20 4B 4F 56 41 21\n"
        "dump F8 117\n"
        "output 2 3\n"
        "s w\n"
        "input 2\n"
        "enter 10 AA BB\n"
        "window 0\n"
        "dump 100 10F " +
        file +
        "\n"
        "dump\n"
        "quit\n"
        "y\n";
    RunResult result = run("munto", {}, script);
    EXPECT_EQ(result.exitCode, 0) << result.err;

    // The whole row at 0x100: twelve entered bytes, then four untouched zeros that print as dots.
    // It is expected twice, as the middle row of the dump F8 117 and as the only row in the dump
    // file.
    const std::string hello =
        "0100  48 65 6C 6C 6F 2C 20 4B - 4F 56 41 21 00 00 00 00    Hello, KOVA!....\n";
    // Piped commands are not echoed, so each reply follows its prompt directly, while the answer
    // to the closing question does appear. After "output 2 3" the port reads back FB, which is F8
    // with window 3 in the low three bits. The bare "dump" starts at 0110, just past the 10F of
    // the dump before it, and covers eight rows, 128 bytes up to 018F.
    std::string expected =
        muntoStart(0) +
        "munto> Current card is 0\n"
        // enter: the written bytes dumped
        "munto>    \n0100  48 65 6C 6C 6F 2C 20 4B - 4F 56 41 21 " +
        spaces(4 * 3) +
        "   Hello, KOVA!\n"
        // dump F8 117: a partial first line, a whole one, a partial last one
        "munto> \n00F0  " +
        spaces(8 * 3) + "- 00 00 00 00 00 00 00 00    " + spaces(8) + "........\n" + hello +
        "0110  00 00 00 00 00 00 00 00 " + spaces(8 * 3 + 2) +
        "   ........\n"
        // output 2 3 selects window 3 on a T310
        "munto> Set port offset 0002 = 03\n"
        "munto> Last set window is 3\n"
        "munto> Port offset 0002 = FB\n"
        "munto>    \n0010  AA BB " +
        spaces(14 * 3 + 2) +
        "   ..\n"
        "munto> Set port offset 0002 = 00\n"
        "munto> Dump appended to " +
        file +
        ".\n"
        // the remembered range goes on after the dump into the file
        "munto>    \n0110  00 00 00 00 00 00 00 00 - 00 00 00 00 00 00 00 00    ................\n"
        "0120  00 00 00 00 00 00 00 00 - 00 00 00 00 00 00 00 00    ................\n"
        "0130  00 00 00 00 00 00 00 00 - 00 00 00 00 00 00 00 00    ................\n"
        "0140  00 00 00 00 00 00 00 00 - 00 00 00 00 00 00 00 00    ................\n"
        "0150  00 00 00 00 00 00 00 00 - 00 00 00 00 00 00 00 00    ................\n"
        "0160  00 00 00 00 00 00 00 00 - 00 00 00 00 00 00 00 00    ................\n"
        "0170  00 00 00 00 00 00 00 00 - 00 00 00 00 00 00 00 00    ................\n"
        "0180  00 00 00 00 00 00 00 00 - 00 00 00 00 00 00 00 00    ................\n"
        "munto> Warning: You are outside the standard window (7).\n"
        "Do you want to switch to standard window now? (y/n) y\n"
        "Set port offset 0002 = 07\n";
    EXPECT_EQ(result.out, expected);
    // The dumped row goes to the file alone; the console gets just the "Dump appended" line. The
    // file's heading names window 0, selected right before the dump.
    EXPECT_EQ(readFile(file), "\nLast set window is 0 - dump follows...\n   \n" + hello);

    // The card holds what was entered: page 0 the text, page 3 the two bytes; and munto left
    // the window at page 7 as answered.
    EXPECT_NE(system->ctl({"dump", "a", "0x100", "12"}).find("48 65 6C 6C 6F 2C 20 4B 4F 56 41 21"),
              std::string::npos)
        << system->ctl({"dump", "a", "0x100", "12"});
    // Windows are 8 KB pages of the card's memory, so offset 0x10 in window 3 is card address 3 *
    // 0x2000 + 0x10 = 0x6010.
    EXPECT_NE(system->ctl({"dump", "a", "0x6010", "2"}).find("AA BB"), std::string::npos)
        << system->ctl({"dump", "a", "0x6010", "2"});
    std::string cards = system->ctl({"cards"});
    EXPECT_NE(cards.find("page 7"), std::string::npos) << cards;

    // munto deregistered at quit: the next one is the card's first user again.
    RunResult again = run("munto", {"0"}, "quit\n");
    // This run quits without the window question, because the first one left the card at window 7
    // and nothing here moves it.
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, muntoStart(0) + "munto> ");
}

// On this adapter type the window sits in the high four bits of port 0, next to control bits that
// a window change must preserve. The answer "n" must end munto with no further port write.
TEST_F(MuntoScript, T320WindowKeepsTheRunBitAndQuitCanStayOutside) {
    std::string script =
        "type 320\n"
        "input 0\n"
        "output 0 53\n"
        "input 0\n"
        "window 5\n"
        "input 0\n"
        "s w\n"
        "enter 0 11 22\n"
        "output 2 1\n"
        "s w\n"
        "quit\n"
        "n\n";
    RunResult result = run("munto", {"1"}, script);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Port 0 reads back F3 after 53 is written: the low four bits return as written, the high four
    // read as ones. Window 5 therefore has to be written as 53, the new window beside the 3 that
    // was read; 50 would clear the run bit. "output 2 1" must leave the reported window at 5,
    // whereas on a T310 a write to port 2 changes it.
    std::string expected = muntoStart(1) +
                           "munto> Adapter type set to T320.\n"
                           "munto> Port offset 0000 = F0\n"
                           "munto> Set port offset 0000 = 53\n"
                           "munto> Port offset 0000 = F3\n"
                           // port 0 reads with its run bit set: window 5 is written as 0x53
                           "munto> Set port offset 0000 = 53\n"
                           "munto> Port offset 0000 = F3\n"
                           "munto> Last set window is 5\n"
                           "munto>    \n0000  11 22 " +
                           spaces(14 * 3 + 2) +
                           "   .\"\n"
                           // the page register is no window on a T320
                           "munto> Set port offset 0002 = 01\n"
                           "munto> Last set window is 5\n"
                           "munto> Warning: You are outside the standard window (7).\n"
                           "Do you want to switch to standard window now? (y/n) n\n";
    EXPECT_EQ(result.out, expected);
    // Window 5 starts at 5 * 0x2000 = 0xA000, where offset 0 of the entered bytes must be found.
    EXPECT_NE(system->ctl({"dump", "b", "0xA000", "2"}).find("11 22"), std::string::npos)
        << system->ctl({"dump", "b", "0xA000", "2"});
}

TEST_F(MuntoScript, TheEndOfTheScriptEndsMuntoAndDeregisters) {
    // The last command has no newline and must still run. The script then ends in window 2, yet no
    // window question is expected, since no input is left to answer it.
    RunResult result = run("munto", {}, "window 2\nrdump 0 F\nsh c");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out,
              muntoStart(0) +
                  "munto> Set port offset 0002 = 02\n"
                  "munto>    \n0000  00 00 00 00 00 00 00 00 - 00 00 00 00 00 00 00 00    "
                  "................\n"
                  "munto> Current card is 0\nmunto> \n");
    // An empty script gives just the start text, one prompt and a newline. The start text must
    // equal that of the first run, without the warning for a card already in use.
    RunResult again = run("munto", {}, "");
    EXPECT_EQ(again.out, muntoStart(0) + "munto> \n");
}

TEST_F(MuntoScript, ACardInUseIsWarnedAbout) {
    // The test itself becomes the card's first user. The handle stays open until the test returns,
    // so munto runs while this registration exists. The warning does not stop munto, which still
    // takes "quit" and exits with 0.
    auto handle = platform::DeviceHandle::open("kova");
    ASSERT_TRUE(handle.ok());
    platform::DeviceRequest request{protocol::IOCTL_KOVA_REGISTER_CARD, {0, 0}, 2, {}};
    ASSERT_TRUE(handle->control(request).ok());
    RunResult result = run("munto", {"0"}, "quit\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("Card 0 registered for use.\nWARNING: An application is already "
                              "using this card!\nIt is highly recommended that it be closed "
                              "first.\n"),
              std::string::npos)
        << result.out;
}

TEST_F(MuntoScript, ACardThatCannotBeRegisteredExitsWith254) {
    // The piped command must produce nothing, not even a prompt: munto ends before it reads any
    // commands.
    RunResult result = run("munto", {"5"}, "sh c\n");
    EXPECT_EQ(result.exitCode, 254);
    EXPECT_EQ(result.out,
              "MUNTO - BSCV2 for NT Console Debugger v1.00 (T310*)\n\n"
              "Could not register card 5 for use!\n");
}

TEST_F(MuntoScript, UsageAndOptionsNeedNoDriver) {
    // Stopped before either run, so an attempt to reach the driver first would show up as a
    // different output or exit code.
    system->stopDriver();
    RunResult usage = run("munto", {"-?"});
    EXPECT_EQ(usage.exitCode, 0);
    EXPECT_EQ(usage.out,
              "MUNTO - BSCV2 for NT Console Debugger v1.00 (T310*)\n\n"
              "Usage: MUNTO [<card_number>]\nDefaults: <card_number> = 0\n");
    RunResult version = run("munto", {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Compares just the beginning, so the test does not depend on the version number.
    EXPECT_EQ(version.out.rfind("munto ", 0), 0u);
}

class MuntoWithoutDriver : public MuntoSystem {
  protected:
    // Set in the constructor because GoogleTest constructs the fixture before it calls SetUp().
    MuntoWithoutDriver() { startDriver = false; }
};

TEST_F(MuntoWithoutDriver, ExitsWith255) {
    // Exit code 255 means the driver could not be reached, as distinct from 254, where it was
    // reached but refused the card.
    RunResult result = run("munto", {}, "sh c\n");
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.out,
              "MUNTO - BSCV2 for NT Console Debugger v1.00 (T310*)\n\n"
              "Could not access KOVA driver. Service may not be started.\n");
}

class MuntoDirectMode : public MuntoSystem {
  protected:
    MuntoDirectMode() { startDriver = false; }
};

// KOVA_DIRECT=1 for the programs a test starts, while the object lives.
class DirectModeEnvironment {
  public:
    // Child processes inherit the variable, so the object must exist before munto is started. The
    // destructor removes it again, which keeps later tests in this process out of direct mode.
    DirectModeEnvironment() { ::setenv("KOVA_DIRECT", "1", 1); }
    ~DirectModeEnvironment() { ::unsetenv("KOVA_DIRECT"); }
};

TEST_F(MuntoDirectMode, SelectsItsWindowItselfOnTheBus) {
    // The values are decimal: 53248 is segment 0xD000 and 864 is port 0x360. The file has to be in
    // place before munto starts.
    writeFile(root / "etc/kova/kova.ini",
              "[kova0]\nwindow_segment=53248\nwindow_offset=0\nio_port=864\n");
    DirectModeEnvironment direct;
    RunResult result = run("munto", {}, "window 2\nenter 20 5A\ninput 2\nquit\ny\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, muntoStart(0) +
                              "munto> Set port offset 0002 = 02\n"
                              "munto>    \n0020  5A " +
                              spaces(15 * 3 + 2) +
                              "   Z\n"
                              "munto> Port offset 0002 = FA\n"
                              "munto> Warning: You are outside the standard window (7).\n"
                              "Do you want to switch to standard window now? (y/n) y\n"
                              "Set port offset 0002 = 07\n");
    // Offset 0x20 in window 2 is card address 2 * 0x2000 + 0x20 = 0x4020, so finding 5A there
    // shows that the window was really switched without the driver.
    EXPECT_NE(system->ctl({"dump", "a", "0x4020", "1"}).find("5A"), std::string::npos)
        << system->ctl({"dump", "a", "0x4020", "1"});
}

}  // namespace
}  // namespace kova::testsupport
