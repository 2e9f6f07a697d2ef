// scripts/demo-stop.sh ends what the main job started by the recorded process ids, and only
// while an id still names the program that was started.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using testsupport::RunResult;

// A program that only waits, under the given name, started so that it outlives the shell
// that started it (as demo.sh's kovasim does); its process id.
pid_t startIdle(const fs::path &program) {
    RunResult started = testsupport::run(
        "/bin/bash", {"-c", "nohup '" + program.string() + "' 600 >/dev/null 2>&1 & echo $!"});
    return static_cast<pid_t>(std::stol(started.out));
}

// Alive, and not a zombie waiting for its parent.
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    return static_cast<bool>(stat >> pidText >> name >> state) && state != "Z";
}

void record(const fs::path &file, pid_t pid) {
    fs::create_directories(file.parent_path());
    testsupport::writeFile(file, std::to_string(pid) + "\n");
}

TEST(DemoStop, EndsOnlyWhatTheRecordedIdsStillName) {
    testsupport::TempRoot root;
    const fs::path demo = root / "demo";
    for (const char *name : {"kovasim", "kovad", "bystander"}) {
        fs::copy_file("/bin/sleep", root / name);
    }
    const pid_t kovasim = startIdle(root / "kovasim");
    const pid_t kovad = startIdle(root / "kovad");
    const pid_t bystander = startIdle(root / "bystander");
    record(demo / "pids/kovasim.pid", kovasim);
    // The driver's recorded id now names another program: it is left alone.
    record(demo / "root/run/kova/KOVA.pid", bystander);
    // An earlier demo's record of the driver.
    record(demo / "pids/kovad.pid", kovad);

    ::setenv("KOVA_DEMO_DIR", demo.c_str(), 1);
    RunResult stop =
        testsupport::run("/bin/bash", {std::string(KOVA_SOURCE_DIR) + "/scripts/demo-stop.sh"});
    ::unsetenv("KOVA_DEMO_DIR");

    EXPECT_EQ(stop.out, "stopped kovad (" + std::to_string(kovad) + ")\nstopped kovasim (" +
                            std::to_string(kovasim) + ")\n")
        << stop.err;
    EXPECT_FALSE(alive(kovasim));
    EXPECT_FALSE(alive(kovad));
    EXPECT_TRUE(alive(bystander));
    EXPECT_FALSE(fs::exists(demo / "pids/kovasim.pid"));
    ::kill(bystander, SIGKILL);
}

}  // namespace
}  // namespace kova
