// The tester, the receiver and the monitor as real windowed programs (offscreen platform) on a
// running system: SIGINT, SIGTERM and SIGHUP end them cleanly, their card deregistered and the
// library cleaned up, so the card is free again for the loader or another tool.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <string>

#include "common/settings/CardParameters.h"
#include "platform/Registry.h"
#include "tests/support/RunningSystem.h"
#include "vexa32mc.h"

namespace kova {
namespace {

constexpr const char *kMachine = R"([card.a]
model = T380
io_port = 0x360
window = 0xD0000
)";

// A bound far above a tool's start-up: a tool that never registers fails the test and is
// ended by its process id here, rather than outliving a test run that ctest's time-out kills.
constexpr int kStartBoundMs = 60000;

struct StopCase {
    const char *tool;
    int signalNumber;
};

class ToolStop : public ::testing::TestWithParam<StopCase> {
  protected:
    void SetUp() override {
        platform::Registry registry;
        const std::string key = settings::cardKey(0);
        ASSERT_TRUE(registry.writeValue(key, "io_port", uint32_t{0x360}).ok());
        ASSERT_TRUE(registry.writeValue(key, "window_segment", uint32_t{0xD000}).ok());
        ASSERT_TRUE(registry.writeValue(key, "window_offset", uint32_t{0}).ok());
        ASSERT_TRUE(registry.writeValue(key, "window_size", uint32_t{8192}).ok());
        system = std::make_unique<testsupport::RunningSystem>(root, kMachine);
        ASSERT_TRUE(system->startDriver()) << system->driverOutput();
        ::unsetenv("KOVA_UI");
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // A test run started in the background may hand its programs SIGINT or SIGHUP ignored;
        // the tools keep an ignored signal ignored, so the test gives them the usual default.
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGHUP, SIG_DFL);
        ASSERT_EQ(VEXASetup(), VEXA_SETUP_DONE);
    }
    void TearDown() override {
        VEXACleanup();
        ::unsetenv("QT_QPA_PLATFORM");
    }

    testsupport::TempRoot root;
    std::unique_ptr<testsupport::RunningSystem> system;
};

TEST_P(ToolStop, TheSignalEndsTheToolWithItsCardDeregistered) {
    const StopCase c = GetParam();
    const auto output = root / (std::string(c.tool) + ".out");
    testsupport::ChildProcess tool(testsupport::programPath(c.tool), {"-0"}, output);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return (VEXAGetCards() & 0x0001u) != 0 || !tool.running(); }, kStartBoundMs))
        << testsupport::readFile(output);
    ASSERT_TRUE(tool.running()) << testsupport::readFile(output);

    // An exit status rather than death by the signal: the tool ended itself.
    EXPECT_EQ(tool.stop(c.signalNumber), 128 + c.signalNumber) << testsupport::readFile(output);
    EXPECT_EQ(VEXAGetCards() & 0xFFFFu, 0u);
    EXPECT_EQ(VEXARegisterCard(0), VEXA_REGISTER_FIRST_USER);
    EXPECT_EQ(VEXADeregisterCard(0), VEXA_DEREGISTER_LAST_USER);
}

INSTANTIATE_TEST_SUITE_P(Each, ToolStop,
                         ::testing::Values(StopCase{"solka", SIGINT}, StopCase{"solka", SIGTERM},
                                           StopCase{"solka", SIGHUP}, StopCase{"druve", SIGINT},
                                           StopCase{"druve", SIGTERM}, StopCase{"druve", SIGHUP},
                                           StopCase{"pello", SIGINT}, StopCase{"pello", SIGTERM},
                                           StopCase{"pello", SIGHUP}),
                         [](const auto &info) {
                             const int s = info.param.signalNumber;
                             return std::string(info.param.tool) + (s == SIGINT    ? "Sigint"
                                                                    : s == SIGTERM ? "Sigterm"
                                                                                   : "Sighup");
                         });

}  // namespace
}  // namespace kova
