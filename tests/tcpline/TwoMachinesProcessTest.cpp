// Two simulated machines in two system roots, each with one card, joined by a line that runs
// over TCP between them: each machine has its kovad, and text goes from a program on the
// library in one root to a program on the library in the other.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "platform/Environment.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RunningSystem.h"
#include "tests/support/TempRoot.h"

namespace kova {
namespace {

using testsupport::RunningSystem;
using testsupport::RunResult;
using testsupport::TempRoot;

std::string machineWithLineEnd(const std::string &tcpEnd) {
    return "[card.a]\nmodel = T380\nio_port = 0x360\nwindow = 0xD0000\n\n"
           "[line.wan]\nends = a, " +
           tcpEnd + "\nclock_bps = 56000\n";
}

// Programs started from here work on this root.
void use(const TempRoot &root) {
    ::setenv(platform::env::kRoot, root.path().c_str(), 1);
}

std::string failure(const std::string &what, const RunResult &result) {
    return what + " (" + std::to_string(result.exitCode) + "): " + result.out + result.err;
}

// Configures the root's one card as card 0, starts kovad and loads the card.
std::string bringUp(const TempRoot &root, RunningSystem &system) {
    use(root);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"directories", "--default-directory", (root / "cfg").string(),
                                   "--code-440", std::string(KOVA_FIRMWARE_DIR) + "/bsc.440"},
          std::vector<std::string>{"isa", "0", "--io-port", "0x360", "--window-segment",
                                   "0xD000"}}) {
        if (RunResult r = testsupport::run("kovasetup", args); r.exitCode != 0) {
            return failure("kovasetup", r);
        }
    }
    if (!system.startDriver()) {
        return "kovad did not start: " + system.driverOutput();
    }
    ::setenv("KOVA_UI", "none", 1);
    RunResult loaded = testsupport::run("galvor380", {"-0"});
    ::unsetenv("KOVA_UI");
    return loaded.exitCode == 0 ? std::string() : failure("galvor380", loaded);
}

// The one TCP end of a machine, as `kovasim ctl tcp` lists it, once its state matches.
std::string tcpEndOnceIt(const TempRoot &root, RunningSystem &system, const std::regex &state) {
    use(root);
    std::string listed;
    for (int attempt = 0; attempt < 2000; ++attempt) {
        listed = system.ctl({"tcp"});
        if (std::regex_search(listed, state)) {
            return listed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return listed;
}

RunResult bscText(const TempRoot &root, const std::vector<std::string> &args) {
    use(root);
    std::vector<std::string> all{"0"};
    all.insert(all.end(), args.begin(), args.end());
    return testsupport::run("bsc_text", all);
}

TEST(TcpLineBetweenMachines, TransparentAndNormalTextCrossTheLineThroughTwoDrivers) {
    TempRoot listenRoot;
    RunningSystem listener(listenRoot, machineWithLineEnd("tcp-listen 127.0.0.1:0"));
    std::smatch port;
    std::string listed = tcpEndOnceIt(listenRoot, listener, std::regex("listening"));
    ASSERT_TRUE(std::regex_search(listed, port, std::regex("listening 127\\.0\\.0\\.1:(\\d+)")))
        << listed;
    const std::string portText = port[1].str();

    TempRoot connectRoot;
    RunningSystem connector(connectRoot, machineWithLineEnd("tcp-connect 127.0.0.1:" + portText));
    ASSERT_EQ(bringUp(listenRoot, listener), "");
    ASSERT_EQ(bringUp(connectRoot, connector), "");

    std::regex connected(
        "^wan  tcp-\\S+ 127\\.0\\.0\\.1:\\d+  connected  peer 127\\.0\\.0\\.1:\\d+");
    EXPECT_TRUE(std::regex_search(tcpEndOnceIt(listenRoot, listener, connected), connected));
    EXPECT_TRUE(std::regex_search(tcpEndOnceIt(connectRoot, connector, connected), connected));

    for (const TempRoot *root : {&listenRoot, &connectRoot}) {
        RunResult opened = bscText(*root, {"open"});
        ASSERT_EQ(opened.exitCode, 0) << opened.err;
    }

    // Every byte value that means something on the line, in transparent text.
    const std::string transparent = "0110100337022D32FF0055C1";
    RunResult written = bscText(listenRoot, {"write", "transparent", transparent});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    RunResult read = bscText(connectRoot, {"read"});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.out, "transparent " + transparent + "\n");

    written = bscText(connectRoot, {"write", "normal", "C8C5D3D3D640E6D6D9D3C4"});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    read = bscText(listenRoot, {"read"});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.out, "normal C8C5D3D3D640E6D6D9D3C4\n");

    use(listenRoot);
    std::smatch counts;
    listed = listener.ctl({"tcp"});
    ASSERT_TRUE(std::regex_search(listed, counts,
                                  std::regex("in (\\d+) bytes (\\d+) frames  out (\\d+) bytes "
                                             "(\\d+) frames  dropped 0  connections 1")))
        << listed;
    EXPECT_GT(std::stoul(counts[1].str()), 0u);
    EXPECT_GT(std::stoul(counts[3].str()), 0u);
}

}  // namespace
}  // namespace kova
