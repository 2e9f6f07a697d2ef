/*
 * Runs the simulator and the driver as child processes that keep their files under one root. The
 * constructor writes the machine file and starts kovasim, while kovad waits for a separate
 * startDriver() call. Each start polls for up to 10 seconds until a connection succeeds.
 */
#include "tests/support/RunningSystem.h"

#include <stdexcept>

#include "hw/SimClientBus.h"
#include "platform/DeviceClient.h"
#include "platform/Paths.h"

namespace kova::testsupport {

RunningSystem::RunningSystem(const TempRoot &root, const std::string &machineFile)
    : root_(root.path()) {
    writeFile(root_ / "test.machine", machineFile);
    startMachine();
}

void RunningSystem::startMachine() {
    // The new process starts before the old ChildProcess is destroyed, so an earlier kovasim must
    // have ended before this call.
    kovasim_ = std::make_unique<ChildProcess>(
        "kovasim", std::vector<std::string>{"--machine", (root_ / "test.machine").string()},
        root_ / "kovasim.out");
    bool up = waitUntil(
        [&] { return !kovasim_->waitExit(0) && hw::connectSimBus(platform::paths::machineDir()).ok(); },
        10000);
    if (!up) {
        throw std::runtime_error("kovasim did not start: " + machineOutput());
    }
}

// The driver ends first, while the machine is still there.
RunningSystem::~RunningSystem() {
    if (kovad_) {
        kovad_->stop();
    }
    if (kovasim_) {
        kovasim_->stop();
    }
}

bool RunningSystem::startDriver() {
    kovad_ = std::make_unique<ChildProcess>("kovad", std::vector<std::string>{}, root_ / "kovad.out");
    return waitUntil(
        [&] {
            // An exit counts as true only to end the polling at once; the running() check
            // afterwards turns the result into false.
            if (kovad_->waitExit(0)) {
                return true;
            }
            return platform::DeviceHandle::open("kova").ok();
        },
        10000) &&
           kovad_->running();
}

int RunningSystem::stopDriver() { return kovad_ ? kovad_->stop() : -1; }

void RunningSystem::killDriver() {
    if (kovad_) {
        kovad_->kill9();
    }
}

void RunningSystem::stopMachine() {
    if (kovasim_) {
        kovasim_->stop();
    }
}

void RunningSystem::killMachine() {
    if (kovasim_) {
        kovasim_->kill9();
    }
}

std::string RunningSystem::driverOutput() const { return readFile(root_ / "kovad.out"); }
std::string RunningSystem::machineOutput() const { return readFile(root_ / "kovasim.out"); }

std::string RunningSystem::ctl(const std::vector<std::string> &args) const {
    std::vector<std::string> all{"ctl"};
    all.insert(all.end(), args.begin(), args.end());
    RunResult result = run("kovasim", all);
    return result.out + result.err;
}

}  // namespace kova::testsupport
