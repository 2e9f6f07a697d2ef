/*
 * Brings up two linked cards by running the command-line programs in order: three kovasetup calls,
 * then the driver, then galvor380 for both cards. The first step that fails ends the sequence, and
 * its output becomes the returned text. The ports and windows passed to kovasetup must agree with
 * those in the machine text, which the caller gives to RunningSystem beforehand.
 */
#include "tests/support/LinkedPair.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace kova::testsupport {

const char *const kLinkedT380Pair = R"([card.a]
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

namespace {

// KOVA_UI=none for the programs run while it lives; the earlier value afterwards.
class NoWindows {
public:
    NoWindows() {
        if (const char *value = std::getenv("KOVA_UI")) {
            previous_ = value;
        }
        ::setenv("KOVA_UI", "none", 1);
    }
    ~NoWindows() {
        if (previous_) {
            ::setenv("KOVA_UI", previous_->c_str(), 1);
        } else {
            ::unsetenv("KOVA_UI");
        }
    }

private:
    // Empty when KOVA_UI was not set, so that the destructor removes the variable instead of
    // leaving an empty one.
    std::optional<std::string> previous_;
};

std::string failure(const std::string &program, const RunResult &result) {
    return program + " failed (" + std::to_string(result.exitCode) + "): " + result.out + result.err;
}

}  // namespace

std::string startLinkedPair(const TempRoot &root, RunningSystem &system,
                            const std::string &firmwareDir, unsigned timeoutSeconds) {
    NoWindows noWindows;
    std::vector<std::string> directories{"directories", "--default-directory", (root / "cfg").string(),
                                         "--code-440", firmwareDir + "/bsc.440"};
    if (timeoutSeconds != 0) {
        directories.insert(directories.end(), {"--timeout", std::to_string(timeoutSeconds)});
    }
    // A segment counts 16-byte steps: 0xD000 gives 0xD0000 for card 0, and 0xC000 with offset
    // 0xA000 gives 0xC0000 + 0xA000 = 0xCA000 for card 1.
    const std::vector<std::vector<std::string>> setups{
        directories,
        {"isa", "0", "--io-port", "0x360", "--window-segment", "0xD000"},
        {"isa", "1", "--io-port", "0x280", "--window-segment", "0xC000", "--window-offset", "0xA000"}};
    for (const auto &args : setups) {
        if (RunResult result = run("kovasetup", args); result.exitCode != 0) {
            return failure("kovasetup", result);
        }
    }
    if (!system.startDriver()) {
        return "kovad did not start: " + system.driverOutput();
    }
    if (RunResult result = run("galvor380", {"-0", "-1"}); result.exitCode != 0) {
        return failure("galvor380", result);
    }
    return {};
}

}  // namespace kova::testsupport
