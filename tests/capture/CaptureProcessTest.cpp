// kovasim as its own process capturing a line: `kovasim ctl capture`, text sent through the
// driver and the library by a user's program, and a capture left behind by a killed kovasim.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "tests/capture/BscTshark.h"
#include "tests/support/LinkedPair.h"
#include "tests/support/RunningSystem.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using testsupport::RunResult;
using testsupport::tsharkFields;

RunResult ctl(const std::vector<std::string> &args) {
    std::vector<std::string> all{"ctl", "capture"};
    all.insert(all.end(), args.begin(), args.end());
    return testsupport::run("kovasim", all);
}

TEST(CaptureProcess, TheControlInterfaceStartsAndStopsACapture) {
    testsupport::TempRoot root;
    testsupport::RunningSystem machine(root, testsupport::kLinkedT380Pair);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string error;
    };
    const Case cases[] = {
        {{"l", "stop"}, 1, "no capture runs on line \"l\""},
        {{"x", (root / "x.pcap").string()}, 1, "no line \"x\" in this machine"},
        {{"l", (root / "none/l.pcap").string()}, 1, "cannot write the capture file"},
        {{"l", (root / "first.pcap").string()}, 0, ""},
        {{"l", "stop"}, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1]);
        RunResult result = ctl(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
    }
    EXPECT_TRUE(fs::exists(root / "first.pcap"));

    // A relative name is the caller's: the file lands in the caller's working directory.
    const fs::path before = fs::current_path();
    fs::create_directories(root / "here");
    fs::current_path(root / "here");
    RunResult relative = ctl({"l", "relative.pcap"});
    fs::current_path(before);
    EXPECT_EQ(relative.exitCode, 0) << relative.err;
    EXPECT_TRUE(fs::exists(root / "here/relative.pcap"));
}

TEST(CaptureProcess, ACaptureOfAKilledMachineIsReadUpToItsLastWholeRecord) {
    testsupport::TempRoot root;
    testsupport::RunningSystem machine(root, testsupport::kLinkedT380Pair);
    const fs::path file = root / "l.pcap";
    RunResult started = ctl({"l", file.string()});
    ASSERT_EQ(started.exitCode, 0) << started.err;
    ASSERT_EQ(testsupport::startLinkedPair(root, machine, KOVA_FIRMWARE_DIR), "");

    RunResult view = testsupport::run("vexa_example", {"view", "-t", "KILLED", "0:1"});
    ASSERT_EQ(view.exitCode, 0) << view.out << view.err;
    machine.stopDriver();
    machine.killMachine();

    const std::vector<std::string> fields{"bsc.sender", "bsc.type", "bsc.bcc_ok", "bsc.text.ascii"};
    auto rows = tsharkFields(file, fields);
    ASSERT_EQ(rows.exitCode, 0) << rows.err;
    const std::vector<std::vector<std::string>> exchange = {
        {"0", "ENQ", "", ""},  {"1", "ACK0", "", ""}, {"0", "TEXT", "1", "KILLED"},
        {"1", "ACK1", "", ""}, {"0", "EOT", "", ""},
    };
    EXPECT_EQ(rows.rows, exchange);

    // Cut inside its last record, as a kill in the middle of a write would leave it: tshark
    // still reads every whole record before it.
    const fs::path cut = root / "cut.pcap";
    fs::copy_file(file, cut);
    fs::resize_file(cut, fs::file_size(cut) - 3);
    auto cutRows = tsharkFields(cut, fields);
    EXPECT_NE(cutRows.err.find("cut short"), std::string::npos) << cutRows.err;
    EXPECT_EQ(cutRows.rows,
              std::vector<std::vector<std::string>>(exchange.begin(), exchange.end() - 1));
}

}  // namespace
}  // namespace kova
