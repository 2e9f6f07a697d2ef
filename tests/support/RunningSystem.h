#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace kova::testsupport {

// The system as it runs on a machine, in a test's private root: kovasim serving a machine
// file, and kovad serving the device socket. Each runs as a real process with its output in a
// file under the root, and is ended by its process id when the object goes away.
class RunningSystem {
public:
    // Starts kovasim with the machine file text and waits until its bus answers.
    RunningSystem(const TempRoot &root, const std::string &machineFile);
    ~RunningSystem();

    // Starts kovad and waits until its device socket answers; false (with the reason in
    // driverOutput()) when it exits first.
    bool startDriver();
    // Ends kovad with SIGTERM; its exit code.
    int stopDriver();
    // Ends kovad with SIGKILL, as a crash would.
    void killDriver();
    void stopMachine();
    // Ends kovasim with SIGKILL, as a crash would.
    void killMachine();
    // Starts kovasim again on the same machine file (after it was stopped or killed) and
    // waits until its bus answers; throws when it does not come up.
    void startMachine();

    ChildProcess *kovad() { return kovad_.get(); }
    pid_t machinePid() const { return kovasim_ ? kovasim_->pid() : -1; }
    std::string driverOutput() const;
    std::string machineOutput() const;

    // Runs `kovasim ctl ARGS` and returns what it printed.
    std::string ctl(const std::vector<std::string> &args) const;

private:
    std::filesystem::path root_;
    std::unique_ptr<ChildProcess> kovasim_;
    std::unique_ptr<ChildProcess> kovad_;
};

}  // namespace kova::testsupport
