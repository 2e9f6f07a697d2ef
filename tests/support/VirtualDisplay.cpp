/*
 * Searches PATH for Xvfb and starts it on a display number that looks free, trying up to 20
 * numbers in turn. When Xvfb is missing or no number works, server_ stays empty and running() is
 * false.
 */
#include "tests/support/VirtualDisplay.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace kova::testsupport {

namespace {

// Display numbers are tried from a point that differs between test processes, so that tests
// running at the same time rarely meet; a number whose lock file or socket exists is in use.
constexpr int kFirstDisplay = 100;
constexpr int kDisplaySpread = 400;
constexpr int kTries = 20;
constexpr int kStartMs = 10000;

}  // namespace

std::optional<std::filesystem::path> VirtualDisplay::xvfbPath() {
    const char *path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / "Xvfb";
        // An empty PATH entry is skipped, so the current folder is not searched through it.
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

VirtualDisplay::VirtualDisplay(const std::filesystem::path &outputFile) {
    const auto xvfb = xvfbPath();
    if (!xvfb) {
        return;
    }
    // Process 1234 starts at 100 + 1234 % 400 = 134 and tries 134 to 153.
    const int first = kFirstDisplay + static_cast<int>(::getpid() % kDisplaySpread);
    for (int n = first; n < first + kTries; ++n) {
        const std::string number = std::to_string(n);
        const std::filesystem::path socket = "/tmp/.X11-unix/X" + number;
        if (std::filesystem::exists("/tmp/.X" + number + "-lock") ||
            std::filesystem::exists(socket)) {
            continue;
        }
        auto server = std::make_unique<ChildProcess>(
            xvfb->string(),
            std::vector<std::string>{":" + number, "-nolisten", "tcp", "-screen", "0",
                                     "1024x768x24"},
            outputFile);
        // The wait also ends when the server exits, for example because another process took the
        // number after the check above. The test below then drops this server, and the loop goes
        // on to the next number.
        waitUntil([&] { return std::filesystem::exists(socket) || !server->running(); }, kStartMs);
        if (server->running() && std::filesystem::exists(socket)) {
            server_ = std::move(server);
            name_ = ":" + number;
            return;
        }
    }
}

}  // namespace kova::testsupport
