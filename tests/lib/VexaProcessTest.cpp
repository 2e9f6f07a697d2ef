// The library against the system as it runs: kovasim and kovad as their own processes, the
// library in this process (driver mode), and other processes that hold its mutexes.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/protocol/Commands.h"
#include "driver/Driver.h"
#include "firmware/ImageFormat.h"
#include "hw/SimClientBus.h"
#include "lib/Library.h"
#include "lib/include/vexa32mc.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RunningSystem.h"
#include "tests/support/TempRoot.h"

namespace kova::vexa {
namespace {

using testsupport::ChildProcess;
using testsupport::waitUntil;

constexpr const char *kMachine =
    "[machine]\npci_buses = 1\n"
    "[card.a]\nmodel = T380\nio_port = 0x360\nwindow = 0xD0000\n";
constexpr uint16_t kPorts = 0x360;
constexpr hw::PhysAddr kWindow = 0xD0000;

// A clock that moves one millisecond each time it is read, so a call's elapsed clock tells
// how long it would have waited: a call that gives up at once reads it a few times, one that
// waits for its timeout reads it thousands of times.
class StepClock : public platform::Clock {
  public:
    uint32_t tickCount() override { return tick_++; }
    void sleep(uint32_t ms) override { tick_ += ms; }
    platform::LocalTime localTime() override { return {}; }

  private:
    std::atomic<uint32_t> tick_{0};
};

class VexaProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::writeFile(root_ / "etc/kova/kova.ini", "[VEXA]\nKOVA_timeout_in_seconds=1\n");
        platform::Registry registry;
        const std::string key = driver::Driver::FormRegistryPath(0);
        for (auto [name, value] : {std::pair<const char *, uint32_t>{"io_port", kPorts},
                                   {"window_segment", 0xD000},
                                   {"window_offset", 0},
                                   {"window_size", 8192}}) {
            ASSERT_TRUE(registry.writeValue(key, name, value).ok());
        }
        system_ = std::make_unique<testsupport::RunningSystem>(root_, kMachine);
        ASSERT_TRUE(system_->startDriver()) << system_->driverOutput();
        auto bus = hw::connectSimBus(platform::paths::machineDir());
        ASSERT_TRUE(bus.ok());
        bus_ = std::move(*bus);
        reloadLibrary();
    }

    void TearDown() override { reloadLibrary(); }

    // Loads the BSC V2 firmware image at 0x0100 with the reset jump, leaves page 7 selected and
    // starts the processor, as the loader does.
    void startFirmware() {
        std::vector<uint8_t> image = *firmware::buildImage(firmware::releaseImage("bsc.310")->spec);
        ASSERT_FALSE(image.empty());
        std::vector<uint8_t> memory(0x10000, 0);
        std::copy(image.begin(), image.end(), memory.begin() + firmware::kLoadOffset);
        for (uint32_t at : {0x0000u, 0x0066u}) {
            memory[at] = 0xC3;
            memory[at + 1] = 0x00;
            memory[at + 2] = 0x01;
        }
        hw::Mapping window = bus_->map(kWindow, 8192).value();
        for (uint8_t page = 0; page < 8; ++page) {
            ASSERT_TRUE(bus_->portWrite(kPorts + 2, page).ok());
            ASSERT_TRUE(window.writeBytes(0, {memory.data() + page * 8192, 8192}).ok());
        }
        ASSERT_TRUE(bus_->portWrite(kPorts + 2, 7).ok());
        ASSERT_TRUE(bus_->portWrite(kPorts, 0x06).ok());  // T380: run
    }

    // The card's memory at an offset of page 7, read straight from the machine.
    uint8_t pageSevenByte(uint32_t offset) {
        EXPECT_TRUE(bus_->portWrite(kPorts + 2, 7).ok());
        hw::Mapping window = bus_->map(kWindow, 8192).value();
        return *window.read8(offset - 0xE000);
    }

    std::vector<uint8_t> block(uint8_t command) {
        std::vector<uint8_t> b(VEXA_BLOCK_MAX_SIZE, 0);
        b[VEXA_BLOCK_COMMAND] = command;
        return b;
    }

    std::unique_ptr<ChildProcess> holder(const char *mutex, const std::string &name) {
        auto child = std::make_unique<ChildProcess>(
            "vexa_testclient", std::vector<std::string>{"hold", mutex}, root_ / (name + ".out"));
        EXPECT_TRUE(waitUntil(
            [&] {
                return testsupport::readFile(root_ / (name + ".out")).find("held") !=
                       std::string::npos;
            },
            10000));
        return child;
    }

    testsupport::TempRoot root_;
    std::unique_ptr<testsupport::RunningSystem> system_;
    std::unique_ptr<hw::Bus> bus_;
};

TEST_F(VexaProcess, ExchangeWithTheSimulatedFirmware) {
    startFirmware();
    ASSERT_EQ(VEXASetup(), 1);
    ASSERT_EQ(VEXARegisterCard(0), 2);
    auto b = block(protocol::command::kReadCodeVersion);
    ASSERT_EQ(VEXAControl(b.data(), 0), 0);
    const unsigned length = b[1] | (b[2] << 8);
    const std::string version(b.begin() + VEXA_BLOCK_DATA, b.begin() + VEXA_BLOCK_DATA + length);
    EXPECT_NE(version.find("BSC"), std::string::npos) << version;
    EXPECT_EQ(VEXAGetCards(), 0x00010001u);

    // A program of a user's own, in its own process, on the shared library.
    testsupport::RunResult example = testsupport::run("vexa_example", {"0"});
    EXPECT_EQ(example.exitCode, 0) << example.out << example.err;
    EXPECT_NE(example.out.find("Card 0 code version: " + version), std::string::npos)
        << example.out;
    EXPECT_EQ(VEXADeregisterCard(0), 2);
}

TEST_F(VexaProcess, HaltedProcessorGivesTenAfterTheTimeout) {
    ASSERT_EQ(VEXASetup(), 1);
    ASSERT_EQ(VEXARegisterCard(0), 2);
    auto b = block(protocol::command::kLinkStatus);
    EXPECT_EQ(VEXAControl(b.data(), 0), VEXA_RC_TIMEOUT);
    EXPECT_EQ(VEXAReadByte(0, 0xF000), 1);  // nobody took the command
}

TEST_F(VexaProcess, ControlMutexHeldByAnotherProcessGivesTenWithoutTouchingTheCard) {
    startFirmware();
    ASSERT_EQ(VEXASetup(), 1);
    ASSERT_EQ(VEXARegisterCard(0), 2);
    auto other = holder("ZEPH32zephcontrolmutex", "holder");
    ASSERT_NE(VEXAWriteByte(0, 0xF001, 0x5A), 0);  // a marker where the block would go
    auto b = block(protocol::command::kLinkStatus);
    EXPECT_EQ(VEXAControl(b.data(), 0), VEXA_RC_TIMEOUT);
    EXPECT_EQ(pageSevenByte(0xF001), 0x5A);
    EXPECT_EQ(pageSevenByte(0xF000), 0);
    other->stop();
    b = block(protocol::command::kReadCodeVersion);
    EXPECT_EQ(VEXAControl(b.data(), 0), 0);
}

TEST_F(VexaProcess, ProcessKilledWhileHoldingAMutexDoesNotBlockTheNext) {
    startFirmware();
    ASSERT_EQ(VEXASetup(), 1);
    auto cards = holder("ZEPH32cardoperationmutex", "cards");
    cards->kill9();
    EXPECT_EQ(VEXARegisterCard(0), 2);
    auto control = holder("ZEPH32zephcontrolmutex", "control");
    control->kill9();
    auto b = block(protocol::command::kReadCodeVersion);
    EXPECT_EQ(VEXAControl(b.data(), 0), 0);
}

// kovad restarted between two calls of one application: the next VEXASetup sees the closed
// connection, opens the new kovad (not "already set up"), and after registering its card
// again the application goes on with the firmware that kept running.
TEST_F(VexaProcess, KovadRestartedBetweenCallsIsOpenedAgainByTheNextSetup) {
    startFirmware();
    ASSERT_EQ(VEXASetup(), VEXA_SETUP_DONE);
    ASSERT_EQ(VEXARegisterCard(0), VEXA_REGISTER_FIRST_USER);
    auto b = block(protocol::command::kReadCodeVersion);
    ASSERT_EQ(VEXAControl(b.data(), 0), 0);

    ASSERT_EQ(system_->stopDriver(), 0) << system_->driverOutput();
    ASSERT_TRUE(system_->startDriver()) << system_->driverOutput();

    EXPECT_EQ(VEXASetup(), VEXA_SETUP_DONE);
    EXPECT_EQ(VEXARegisterCard(0), VEXA_REGISTER_FIRST_USER);
    b = block(protocol::command::kReadCodeVersion);
    EXPECT_EQ(VEXAControl(b.data(), 0), 0);
    EXPECT_EQ(VEXADeregisterCard(0), VEXA_DEREGISTER_LAST_USER);
}

// kovad killed in the middle of a session: every call gives its failure result without
// waiting out a timeout, and once kovad runs again a new set-up opens it.
TEST_F(VexaProcess, KovadKilledMidSessionFailsEveryCallPromptly) {
    testsupport::writeFile(root_ / "etc/kova/kova.ini", "[VEXA]\nKOVA_timeout_in_seconds=10\n");
    reloadLibrary();
    startFirmware();
    ASSERT_EQ(VEXASetup(), 1);
    ASSERT_EQ(VEXARegisterCard(0), 2);
    auto b = block(protocol::command::kReadCodeVersion);
    ASSERT_EQ(VEXAControl(b.data(), 0), 0);

    system_->killDriver();
    StepClock clock;
    platform::ScopedClock scoped(clock);
    b = block(protocol::command::kLinkStatus);
    EXPECT_EQ(VEXAControl(b.data(), 0), VEXA_RC_TIMEOUT);
    EXPECT_EQ(VEXARegisterCard(0), 0);
    EXPECT_EQ(VEXADeregisterCard(0), 0);
    EXPECT_EQ(VEXAPrepareForLoading(0), 0);
    EXPECT_EQ(VEXALoadComplete(0), 0);
    EXPECT_EQ(VEXAReadByte(0, 0xF000), VEXA_READ_FAILED);
    EXPECT_EQ(VEXAWriteByte(0, 0xF000, 1), 0);
    EXPECT_EQ(VEXAReadPortByte(0, 2), VEXA_READ_FAILED);
    EXPECT_EQ(VEXAWritePortByte(0, 2, 7), 0);
    EXPECT_EQ(VEXAZeroWindow(0), 0);
    EXPECT_EQ(VEXAGetCards(), VEXA_CARDS_REQUEST_FAILED);
    EXPECT_EQ(VEXAStartT440(0), 0);
    EXPECT_EQ(VEXAControl(b.data(), 0), VEXA_RC_TIMEOUT);
    EXPECT_LT(clock.tickCount(), 1000u);  // far below the 10-second timeout

    ASSERT_TRUE(system_->startDriver()) << system_->driverOutput();
    EXPECT_EQ(VEXASetup(), 1);
    EXPECT_EQ(VEXARegisterCard(0), 2);  // a new driver: its registrations start afresh
    b = block(protocol::command::kReadCodeVersion);
    EXPECT_EQ(VEXAControl(b.data(), 0), 0);
}

}  // namespace
}  // namespace kova::vexa
