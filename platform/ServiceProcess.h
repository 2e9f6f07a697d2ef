#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/Result.h"

// The process side of the service manager: starting a service's program detached from the
// caller, telling whether a process id still stands for that program, and the files that
// carry a service's state.
namespace kova::platform::service {

// A program started as a daemon: double fork and setsid, standard input /dev/null, standard
// output and error appended to a log file. Until release() (or destruction) a small watcher
// process, the daemon's parent, stays to report the daemon's exit status, so that a caller
// waiting for the daemon to come up learns when it ended instead; afterwards the daemon runs
// on alone.
class DetachedProgram {
  public:
    // Runs program (with no arguments) and returns once it is running, or fails with the
    // reason it could not be run (the file missing or not executable included).
    static Result<DetachedProgram> launch(const std::filesystem::path &program,
                                          const std::filesystem::path &outputFile);

    DetachedProgram(DetachedProgram &&other) noexcept;
    DetachedProgram &operator=(DetachedProgram &&) = delete;
    ~DetachedProgram();

    pid_t pid() const { return pid_; }
    // How the program ended ("exit status 3", "signal 9"), or nothing while it runs. Does not
    // wait.
    std::optional<std::string> ended();
    // Ends the watcher; the program goes on by itself.
    void release();

  private:
    DetachedProgram(pid_t watcher, pid_t pid, int statusFd, int releaseFd)
        : watcher_(watcher), pid_(pid), statusFd_(statusFd), releaseFd_(releaseFd) {}

    pid_t watcher_ = -1;
    pid_t pid_ = -1;
    int statusFd_ = -1;   // the watcher writes the program's wait status here
    int releaseFd_ = -1;  // closing it tells the watcher to end
    std::optional<std::string> ended_;
};

// True when the process exists and has not ended (a zombie has ended).
bool processAlive(pid_t pid);

// True when the running process pid is the program named program (a plain file name) or the
// file at programPath: its executable, or where that cannot be read (another user's
// process), its command name.
bool processRuns(pid_t pid, const std::string &program, const std::filesystem::path &programPath);

// Sends SIGTERM and waits at most timeoutMs for the process to end. kAccessDenied when the
// caller may not signal the process (nothing is waited for then), kServiceRequestTimeout
// when it has not ended in time.
Status terminate(pid_t pid, uint32_t timeoutMs);

// True when a connection to the Unix socket at path is accepted.
bool socketAnswers(const std::filesystem::path &path);

// The process id in a pid file; nothing when the file is missing or holds no process id.
std::optional<pid_t> readPidFile(const std::filesystem::path &file);
Status writePidFile(const std::filesystem::path &file, pid_t pid);

// The program file of a plain program name: beside the running program first, then in the
// folders of PATH. kFileNotFound when it is in neither.
Result<std::filesystem::path> findProgram(const std::string &program);

}  // namespace kova::platform::service
