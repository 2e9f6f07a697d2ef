/*
 * Runs the built kovasvc program as a child process in a temporary root and checks its output,
 * exit status and error numbers. Environment variables set here pass through kovasvc to the test
 * service it starts. A started service outlives the command that started it, so later commands in
 * a test see the state left by earlier ones. The destructor of the fixture kills a test service
 * that is still running at the end.
 */
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "kova/Version.h"
#include "platform/Registry.h"
#include "platform/ServiceManager.h"
#include "platform/ServiceProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace kova::kovasvc {
namespace {

namespace fs = std::filesystem;
using platform::RegData;
using platform::Registry;
using testsupport::RunResult;
using testsupport::TempRoot;

// The last part has the form NAME.SYS, so this path runs the program kova_test_service.
constexpr const char *kImage = "\\SystemRoot\\System32\\drivers\\kova_test_service.SYS";
const std::string kKey = std::string(platform::kServicesKey) + "\\Echo";

// The real program in a private root, starting the test service program that the build puts
// beside it.
class KovasvcTest : public ::testing::Test {
  protected:
    KovasvcTest() { ::setenv("KOVA_TEST_SERVICE_DEVICE", "Echo", 1); }
    ~KovasvcTest() override {
        ::unsetenv("KOVA_TEST_SERVICE_DEVICE");
        std::error_code ec;
        // With an error code the iterator does not throw when the directory is missing, and the
        // loop then visits nothing. root is a member, so it is still there while this body runs.
        for (const auto &entry : fs::directory_iterator(root.path() / "run/kova", ec)) {
            if (entry.path().extension() == ".pid") {
                auto pid = platform::service::readPidFile(entry.path());
                // The system may have given the number to another process since the file was
                // written, so the name of the program is checked before the kill.
                if (pid && platform::service::processRuns(*pid, "kova_test_service", {})) {
                    ::kill(*pid, SIGKILL);
                }
            }
        }
    }

    RunResult kovasvc(const std::vector<std::string> &args) {
        return testsupport::run("kovasvc", args);
    }

    TempRoot root;
};

TEST_F(KovasvcTest, ServiceLifecycleFromTheCommandLine) {
    RunResult install = kovasvc({"install", "Echo", "--start", "3", "--image-path", kImage});
    ASSERT_EQ(install.exitCode, 0) << install.err;
    EXPECT_EQ(install.out, "Echo: installed\n");
    // Reads the registry from this process, which shows that the values were stored and not just
    // reported by kovasvc.
    Registry registry;
    EXPECT_EQ(*registry.readValue(kKey, "Start"), RegData(uint32_t{3}));
    // Type and ErrorControl were not on the command line, so these are the defaults.
    EXPECT_EQ(*registry.readValue(kKey, "Type"), RegData(uint32_t{1}));
    EXPECT_EQ(*registry.readValue(kKey, "ErrorControl"), RegData(uint32_t{1}));
    EXPECT_EQ(*registry.readValue(kKey, "ImagePath"), RegData(std::string(kImage)));

    EXPECT_EQ(kovasvc({"query", "Echo"}).out, "Echo: stopped\n");
    RunResult start = kovasvc({"start", "Echo"});
    ASSERT_EQ(start.exitCode, 0) << start.err;
    EXPECT_EQ(start.out, "Echo: started\n");
    // Names match without regard to case, and the answer repeats the name as it was typed.
    EXPECT_EQ(kovasvc({"query", "echo"}).out, "echo: running\n");
    EXPECT_TRUE(platform::service::socketAnswers(root.path() / "run/kova/Echo"));

    RunResult again = kovasvc({"start", "Echo"});
    EXPECT_EQ(again.exitCode, 1);
    // 1056 is the Windows error for a service that is already running.
    EXPECT_NE(again.err.find("(error 1056)"), std::string::npos) << again.err;

    // Removing a running service just marks it, and a second remove is refused with 1072, marked
    // for deletion. The stop further down completes the removal, so the last query gets 1060, no
    // such service.
    RunResult remove = kovasvc({"remove", "Echo"});
    ASSERT_EQ(remove.exitCode, 0) << remove.err;
    EXPECT_EQ(remove.out, "Echo: marked for deletion; it is deleted when it stops\n");
    RunResult removeAgain = kovasvc({"remove", "Echo"});
    EXPECT_EQ(removeAgain.exitCode, 1);
    EXPECT_NE(removeAgain.err.find("(error 1072)"), std::string::npos) << removeAgain.err;

    RunResult stop = kovasvc({"stop", "Echo"});
    ASSERT_EQ(stop.exitCode, 0) << stop.err;
    EXPECT_EQ(stop.out, "Echo: stopped\n");
    RunResult gone = kovasvc({"query", "Echo"});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_NE(gone.err.find("(error 1060)"), std::string::npos) << gone.err;
}

TEST_F(KovasvcTest, RefusalsCarryTheirErrorNumbers) {
    ASSERT_EQ(kovasvc({"install", "Echo", "--image-path", kImage}).exitCode, 0);
    struct Case {
        std::vector<std::string> args;
        const char *code;
    };
    // Echo is installed but not running at this point. 1073 means that the service exists already,
    // 1062 that it is not active, 1060 that there is no such service, and 123 that the name is
    // invalid, here because of the slash.
    const Case cases[] = {
        {{"install", "Echo"}, "(error 1073)"}, {{"stop", "Echo"}, "(error 1062)"},
        {{"query", "Nobody"}, "(error 1060)"}, {{"remove", "Nobody"}, "(error 1060)"},
        {{"install", "a/b"}, "(error 123)"},
    };
    for (const Case &c : cases) {
        RunResult result = kovasvc(c.args);
        EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(c.args);
        EXPECT_NE(result.err.find(c.code), std::string::npos) << result.err;
        EXPECT_EQ(result.err.rfind("kovasvc: ", 0), 0u) << result.err;
    }
    // Echo was not started in this test, so it is removed at once instead of being marked.
    RunResult removed = kovasvc({"remove", "Echo"});
    EXPECT_EQ(removed.out, "Echo: removed\n");
}

TEST_F(KovasvcTest, BootStartsTheAutomaticServices) {
    // Without --start the service gets the default 2 and boot takes it; Manual has 3 and is left
    // alone.
    ASSERT_EQ(kovasvc({"install", "Echo", "--image-path", kImage}).exitCode, 0);
    ASSERT_EQ(kovasvc({"install", "Manual", "--start", "3"}).exitCode, 0);
    RunResult boot = kovasvc({"boot"});
    ASSERT_EQ(boot.exitCode, 0) << boot.err;
    EXPECT_EQ(boot.out, "Echo: started\n");
    EXPECT_EQ(kovasvc({"query", "Echo"}).out, "Echo: running\n");
    EXPECT_EQ(kovasvc({"query", "Manual"}).out, "Manual: stopped\n");

    // Lost is automatic too but has no program to run, which gives error 2, file not found. Echo
    // is still running, so the second boot passes over it and prints nothing on standard output.
    ASSERT_EQ(kovasvc({"install", "Lost", "--image-path", "no_such_program_here"}).exitCode, 0);
    RunResult second = kovasvc({"boot"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_NE(second.err.find("cannot start Lost"), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("(error 2)"), std::string::npos) << second.err;
    EXPECT_EQ(kovasvc({"stop", "Echo"}).exitCode, 0);
}

TEST_F(KovasvcTest, AFailedStartShowsTheExitStatus) {
    ASSERT_EQ(kovasvc({"install", "Echo", "--image-path", kImage}).exitCode, 0);
    ::setenv("KOVA_TEST_SERVICE_EXIT", "7", 1);
    RunResult start = kovasvc({"start", "Echo"});
    ::unsetenv("KOVA_TEST_SERVICE_EXIT");
    // The 7 is the status of the service program and appears in the message, while kovasvc itself
    // still exits with 1. 1067 means that the process ended unexpectedly.
    EXPECT_EQ(start.exitCode, 1);
    EXPECT_NE(start.err.find("exit status 7"), std::string::npos) << start.err;
    EXPECT_NE(start.err.find("(error 1067)"), std::string::npos) << start.err;
}

TEST_F(KovasvcTest, BadCommandLinesAreUsageErrors) {
    // In order: no subcommand, no NAME, a start type that is not a number, a negative value for an
    // unsigned timeout, and an unknown subcommand.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"install"},
        {"install", "X", "--start", "two"},
        {"start", "X", "--timeout", "-5"},
        {"launch", "X"},
    };
    for (const auto &args : bad) {
        RunResult result = kovasvc(args);
        EXPECT_EQ(result.exitCode, 2) << testing::PrintToString(args) << result.err;
    }
    // Parsing fails before a ServiceManager is made, so these commands leave no registry in the
    // root.
    EXPECT_FALSE(fs::exists(root.path() / "var/lib/kova/registry"));
}

TEST_F(KovasvcTest, HelpAndVersion) {
    RunResult help = kovasvc({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char *word : {"install", "remove", "start", "stop", "query", "boot"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << help.out;
    }
    RunResult version = kovasvc({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("kovasvc ") + kova::kVersion + "\n");
}

}  // namespace
}  // namespace kova::kovasvc
