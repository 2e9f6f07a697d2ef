// The loader programs as they run on a machine: kovasim with the cards, kovad, the project's
// own firmware images, KOVA_UI=none; and the automated mode with its window on an X server.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "common/protocol/BscConfig.h"
#include "common/protocol/CommandBlock.h"
#include "common/protocol/Commands.h"
#include "common/settings/BscConfigFile.h"
#include "common/settings/CardParameters.h"
#include "common/settings/KovaIni.h"
#include "firmware/ImageFormat.h"
#include "platform/Profile.h"
#include "platform/Registry.h"
#include "tests/support/RunningSystem.h"
#include "tests/support/VirtualDisplay.h"
#include "vexa32mc.h"

namespace kova {
namespace {

using testsupport::RunningSystem;
using testsupport::RunResult;
using testsupport::TempRoot;
using testsupport::linesOf;

constexpr const char *kMachine = R"([machine]
pci_buses = 3

[card.a]
model = T380
io_port = 0x360
window = 0xD0000

[card.b]
model = T380
io_port = 0x300
window = 0xD2000

[card.c]
model = T310A
io_port = 0x280
window = 0xC0000
clock_mhz = 16

[card.e]
model = T310E
io_port = 0x250
window = 0xC2000
clock_mhz = 10

[card.t]
model = T320
io_port = 0x270
window = 0xC4000
clock_mhz = 16

[card.w]
model = T310A
io_port = 0x380
window = 0xC6000
clock_mhz = 16
serial_chip = wrong

[card.p]
model = T440
bus = 2
slot = 11
cpus = 2
)";

struct IsaCard {
    unsigned card;
    uint32_t port;
    uint32_t segment;
    uint32_t offset;
};

// Cards 0 and 1 are the T380s, 2 the T310A, 3 the T310E, 4 the T320, 8 the T310A with the
// wrong serial chip; 5 and 6 are CPU A and CPU B of the T440.
const IsaCard kIsaCards[] = {{0, 0x360, 0xD000, 0x0000}, {1, 0x300, 0xD000, 0x2000},
                             {2, 0x280, 0xC000, 0x0000}, {3, 0x250, 0xC000, 0x2000},
                             {4, 0x270, 0xC000, 0x4000}, {8, 0x380, 0xC000, 0x6000}};

std::string image(const char *name) {
    return std::string(KOVA_FIRMWARE_DIR) + "/" + name;
}

std::string versionOf(const char *name) {
    return firmware::releaseImage(name)->spec.versionString;
}

class GalvorProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("KOVA_UI", "none", 1);
        ::unsetenv("KOVA_DIRECT");
        for (const IsaCard &c : kIsaCards) {
            setIsa(c.card, c.port, c.segment, c.offset);
        }
        for (unsigned cpu : {0u, 1u}) {
            const unsigned card = 5 + cpu;
            set(card, "BusNumber", 2);
            set(card, "SlotNumber", 11);
            set(card, "CPU", cpu);
            set(card, "HardWareType", 440);
        }
        namespace kini = settings::kovaini;
        kini::writeString(kini::kSectionGalvor, kini::kKeyCode440, image("bsc.440"));
        kini::writeString(kini::kSectionGalvor, kini::kKeyCode310, image("bsc.310"));
        kini::writeString(kini::kSectionGalvor, kini::kKeyTestCode310, image("test.310"));
        // The library gives up on a silent card after two seconds.
        kini::writeTimeoutSeconds(2);
        for (unsigned card : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 8u}) {
            const std::string path = (root / ("bsc_cfg." + std::to_string(card))).string();
            ASSERT_TRUE(settings::saveBscConfigFile(path, protocol::BscConfig::defaults()).ok());
            kini::writeConfigFileName(card, path);
        }
    }

    void set(unsigned card, std::string_view name, uint32_t value) {
        ASSERT_TRUE(registry.writeValue(settings::cardKey(card), name, value).ok());
    }

    void setIsa(unsigned card, uint32_t port, uint32_t segment, uint32_t offset) {
        set(card, "io_port", port);
        set(card, "window_segment", segment);
        set(card, "window_offset", offset);
        set(card, "window_size", 8192);
    }

    void start() {
        system = std::make_unique<RunningSystem>(root, kMachine);
        ASSERT_TRUE(system->startDriver()) << system->driverOutput();
    }

    static RunResult galvor(const std::string &edition, std::vector<std::string> args) {
        return testsupport::run(edition, args);
    }

    TempRoot root;
    platform::Registry registry;
    std::unique_ptr<RunningSystem> system;
};

TEST_F(GalvorProcess, T380LoadReadsTheVersionAndTheFirmwareAnswersAfterwards) {
    start();
    RunResult r = galvor("galvor380", {"-0"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(linesOf(r.out),
              (std::vector<std::string>{".", "Downloading code...", image("bsc.440"),
                                        "Verifying code...", "Downloading configuration file...",
                                        "Code version: " + versionOf("bsc.440"),
                                        "Finished loading the card."}));
    EXPECT_EQ(r.err, "");

    // The loading stage is over: an application registers the card and the firmware answers
    // LINK_STATUS through the mailbox.
    ASSERT_EQ(VEXASetup(), VEXA_SETUP_DONE);
    ASSERT_EQ(VEXARegisterCard(0), VEXA_REGISTER_FIRST_USER);
    protocol::CommandBlock block;
    block.setCommand(protocol::command::kLinkStatus);
    const uint8_t rc = VEXAControl(block.raw(), 0);
    EXPECT_NE(rc, VEXA_RC_TIMEOUT);
    if (rc == 0) {
        EXPECT_EQ(block.length(), 6);
    }
    EXPECT_EQ(VEXADeregisterCard(0), VEXA_DEREGISTER_LAST_USER);
    VEXACleanup();
}

TEST_F(GalvorProcess, AutomatedModeLoadsTwoCardsOrReportsTheFailure) {
    start();
    RunResult both = galvor("galvor380", {"-0", "-1"});
    EXPECT_EQ(both.exitCode, 0) << both.out << both.err;
    auto lines = linesOf(both.out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Finished loading the card."), 2);
    EXPECT_EQ(both.err, "");

    // Card 7 has no settings: its load fails, card 0 is still loaded, the box becomes one line
    // on standard error and the exit status tells the failure.
    RunResult failed = galvor("galvor380", {"-7", "-0"});
    EXPECT_EQ(failed.exitCode, 1) << failed.out << failed.err;
    lines = linesOf(failed.out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Finished loading the card."), 1);
    EXPECT_EQ(failed.err,
              "Loader Message: ERROR(S) OCCURRED WHILE LOADING It is advised that you run this "
              "program again interactively to trace the problem, and to ensure reliable "
              "operation of the KOVA card(s).\n");
}

TEST_F(GalvorProcess, T440LoadsOnCpuAAndCpuBOfOneCard) {
    start();
    RunResult r = galvor("galvor440", {"-5", "-6"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    auto lines = linesOf(r.out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Code version: " + versionOf("bsc.440")), 2)
        << r.out;
    // Both CPUs hold the image at 0x0100 and the jump at 0x0000.
    for (const char *cpu : {"p.A", "p.B"}) {
        EXPECT_NE(system->ctl({"dump", cpu, "0", "3"}).find("C3 00 01"), std::string::npos)
            << system->ctl({"dump", cpu, "0", "3"});
    }
}

TEST_F(GalvorProcess, T310FamilyLoadsWithTypeAndSpeed) {
    start();
    RunResult r = galvor("galvor310", {"-2", "-3", "-4"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char *line :
         {"Found adapter type T310A", "Found adapter type T310E", "Found adapter type T320",
          "CPU speed = 16.00 MHz", "CPU speed = 10.00 MHz"}) {
        EXPECT_NE(r.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << r.out;
    }
    auto lines = linesOf(r.out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Finished loading the card."), 3);
    // The version text is the six characters at image offset 0x3F18.
    const auto bytes = testsupport::readFile(image("bsc.310"));
    ASSERT_GE(bytes.size(), 0x3F1Eu);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Code version: " + bytes.substr(0x3F18, 6)),
              3);
}

TEST_F(GalvorProcess, Win95FormLoadsInDirectModeWithKovaIniWindows) {
    namespace kini = settings::kovaini;
    kini::writeString("kova2", "io_port", "0x280");
    kini::writeString("kova2", "window_segment", "0xC000");
    kini::writeString("kova2", "window_offset", "0");
    system = std::make_unique<RunningSystem>(root, kMachine);  // no driver at all
    RunResult r = galvor("galvor310-95", {"-2"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Found adapter type T310A\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Finished loading the card.\n"), std::string::npos) << r.out;
}

TEST_F(GalvorProcess, FailureLinesEndTheLoadingStage) {
    namespace kini = settings::kovaini;
    // Card 9 is the T380 "a" with a window 4 KB off its 8 KB boundary: the card decodes its
    // window at 0xD0000, the driver shows 0xD1000 on, and the upper half of every page the
    // loader writes reaches no card memory.
    setIsa(9, 0x360, 0xD000, 0x1000);
    start();
    struct Case {
        std::string name;
        std::string edition;
        std::vector<std::string> args;
        std::function<void()> arrange;
        std::vector<std::string> last;
    };
    const std::string missing = (root / "missing").string();
    const Case cases[] = {
        {"card not found",
         "galvor380",
         {"-2"},
         [] {},
         {"* Orvane T380 card not found at specified I/O port!"}},
        {"no T310 family card",
         "galvor310",
         {"-0"},
         [] {},
         {"* Card not found at specified I/O port!"}},
        {"code file missing",
         "galvor380",
         {"-0"},
         [&] { kini::writeString("GALVOR", "code_440", missing); },
         {"Downloading code...", missing, "* Code file not found!"}},
        {"configuration missing",
         "galvor380",
         {"-0"},
         [&] {
             kini::writeString("GALVOR", "code_440", image("bsc.440"));
             kini::writeConfigFileName(0, missing);
         },
         {"Downloading configuration file...", "* Configuration file not found!"}},
        {"wrong window address",
         "galvor380",
         {"-9"},
         [] {},
         {"Verifying code...", "* Code on board is not identical to original!",
          "* Try another memory address."}},
        {"version unreadable",
         "galvor380",
         {"-0"},
         [&] {
             // Any image that is not firmware: the processor runs it without effect.
             kini::writeConfigFileName(0, "");
             kini::writeString("GALVOR", "code_440", image("test.310"));
         },
         {"* Unable to read Code Version !!!", "cb.return_code = 0xa"}},
        {"test code not running (1)",
         "galvor310",
         {"-2"},
         [&] { kini::writeString("GALVOR", "test_code_310", image("bsc.310")); },
         {"* Test code is not running! (1)", "* Try another memory address."}},
        {"wrong serial chip",
         "galvor310",
         {"-8"},
         [&] { kini::writeString("GALVOR", "test_code_310", image("test.310")); },
         {"* Wrong serial communications chip!"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        RunResult r = galvor(c.edition, c.args);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        auto lines = linesOf(r.out);
        ASSERT_GE(lines.size(), c.last.size()) << r.out;
        EXPECT_EQ(std::vector<std::string>(lines.end() - c.last.size(), lines.end()), c.last)
            << r.out;
        EXPECT_NE(r.err.find("Loader Message: "), std::string::npos);
    }
    // Every loading stage was ended: the cards can be registered again.
    ASSERT_EQ(VEXASetup(), VEXA_SETUP_DONE);
    for (int card : {0, 2, 8, 9}) {
        EXPECT_EQ(VEXARegisterCard(card), VEXA_REGISTER_FIRST_USER) << card;
        EXPECT_EQ(VEXADeregisterCard(card), VEXA_DEREGISTER_LAST_USER) << card;
    }

    // A card registered by an application cannot be loaded.
    ASSERT_EQ(VEXARegisterCard(1), VEXA_REGISTER_FIRST_USER);
    RunResult inUse = galvor("galvor380", {"-1"});
    EXPECT_EQ(inUse.exitCode, 1);
    EXPECT_EQ(linesOf(inUse.out),
              (std::vector<std::string>{".", "* Card currently in use or registration failed!"}));
    EXPECT_EQ(VEXADeregisterCard(1), VEXA_DEREGISTER_LAST_USER);
    VEXACleanup();
}

TEST_F(GalvorProcess, SigtermLetsTheCardBeingLoadedFinishAndStartsNoOther) {
    start();
    const auto output = root / "galvor.out";
    testsupport::ChildProcess loader(testsupport::programPath("galvor380"), {"-0", "-1"}, output);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return testsupport::readFile(output).find("Verifying code...") != std::string::npos;
        },
        60000))
        << testsupport::readFile(output);
    const int status = loader.stop(SIGTERM);
    const std::string text = testsupport::readFile(output);
    auto lines = linesOf(text);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Finished loading the card."), 1) << text;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "."), 1) << text;
    EXPECT_EQ(status, 2) << text;
    // Card 0's loading stage was ended; card 1 was never claimed.
    ASSERT_EQ(VEXASetup(), VEXA_SETUP_DONE);
    EXPECT_EQ(VEXARegisterCard(0), VEXA_REGISTER_FIRST_USER);
    EXPECT_EQ(VEXAGetCards() & 0xFFFF, 0x0001u);
    VEXACleanup();
}

TEST_F(GalvorProcess, OptionsAndModes) {
    RunResult help = galvor("galvor440", {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: galvor440"), std::string::npos);
    RunResult version = galvor("galvor310-95", {"-0", "--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("galvor310-95 ", 0), 0u);
    // Interactive mode needs a window.
    RunResult interactive = galvor("galvor380", {});
    EXPECT_EQ(interactive.exitCode, 2);
    EXPECT_NE(interactive.err.find("needs a window"), std::string::npos);
    // No driver: the initialization failure box as one line.
    RunResult noDriver = galvor("galvor380", {"-0"});
    EXPECT_EQ(noDriver.exitCode, 3);
    EXPECT_EQ(noDriver.err,
              "Initialization Failure: The KOVA driver could not be opened! It may not be "
              "installed properly, or it couldn't start.\n");
}

// The loader with its windows on a real X server (Xvfb), as a script on a desktop starts it:
// the automated mode shows its dialog, loads the cards and ends by itself.
class GalvorOnDisplay : public GalvorProcess {
  protected:
    void SetUp() override {
        if (!testsupport::VirtualDisplay::xvfbPath()) {
            GTEST_SKIP() << "Xvfb is not installed (scripts/packages.txt lists xvfb)";
        }
        GalvorProcess::SetUp();
        display = std::make_unique<testsupport::VirtualDisplay>(root / "xvfb.out");
        ASSERT_TRUE(display->running()) << testsupport::readFile(root / "xvfb.out");
        ::unsetenv("KOVA_UI");
        ::setenv("DISPLAY", display->name().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    void TearDown() override {
        ::unsetenv("QT_QPA_PLATFORM");
        ::unsetenv("DISPLAY");
    }

    std::unique_ptr<testsupport::VirtualDisplay> display;
};

// A bound far above a load's time: a loader that never ends fails the test and is ended by
// its process id here, rather than outliving a test run that ctest's time-out kills.
constexpr int kLoaderEndBoundMs = 120000;

TEST_F(GalvorOnDisplay, AutomatedModeLoadsItsCardsAndEndsByItself) {
    start();
    const auto output = root / "galvor.out";
    testsupport::ChildProcess loader(testsupport::programPath("galvor380"), {"-0", "-1"}, output);
    const std::optional<int> status = loader.waitExit(kLoaderEndBoundMs);
    ASSERT_TRUE(status.has_value()) << "the loader did not end: " << testsupport::readFile(output);
    EXPECT_EQ(*status, 0) << testsupport::readFile(output);

    // Both loading stages are over and the firmware answers on each card.
    ASSERT_EQ(VEXASetup(), VEXA_SETUP_DONE);
    EXPECT_EQ(VEXAGetCards() & 0xFFFF, 0u);
    for (uint8_t card : {0, 1}) {
        ASSERT_EQ(VEXARegisterCard(card), VEXA_REGISTER_FIRST_USER) << int(card);
        protocol::CommandBlock block;
        block.setCommand(protocol::command::kLinkStatus);
        EXPECT_NE(VEXAControl(block.raw(), card), VEXA_RC_TIMEOUT) << int(card);
        EXPECT_EQ(VEXADeregisterCard(card), VEXA_DEREGISTER_LAST_USER) << int(card);
    }
    VEXACleanup();
}

TEST_F(GalvorOnDisplay, TheDriverBoxWaitsForItsAnswerAndAStopSignalAnswersIt) {
    // No driver: the "Initialization Failure" box keeps the program until it is answered; a
    // stop signal answers it and the program ends with the driver's status.
    const auto output = root / "galvor.out";
    testsupport::ChildProcess loader(testsupport::programPath("galvor380"), {"-0"}, output);
    EXPECT_FALSE(loader.waitExit(500).has_value()) << testsupport::readFile(output);
    EXPECT_EQ(loader.stop(SIGTERM), 3) << testsupport::readFile(output);
}

}  // namespace
}  // namespace kova
