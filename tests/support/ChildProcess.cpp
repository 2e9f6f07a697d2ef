/*
 * Starts programs as child processes, either to completion with their output captured or in the
 * background under an object that ends them. Both ways go through one fork-and-exec helper that
 * puts the caller's descriptors in place of the standard ones. A background child can be reaped
 * only once, so its exit code is kept when first seen, and later calls answer from it instead of
 * waiting or signalling a process id that may have been reused.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/TempRoot.h"

namespace kova::testsupport {

namespace fs = std::filesystem;

std::string programPath(const std::string &program) {
    if (program.find('/') != std::string::npos) {
        return program;
    }
    return (binDir() / program).string();
}

namespace {

// The argument pointers refer into argStore, so they are taken only once it has stopped growing.
// Everything is built before the fork, leaving the child just dup2 and exec; if exec fails, the
// child ends with 127.
pid_t spawn(const std::string &program, const std::vector<std::string> &args, int stdinFd,
            int stdoutFd, int stderrFd) {
    std::string path = programPath(program);
    std::vector<std::string> argStore;
    argStore.push_back(path);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &arg : argStore) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        ::dup2(stdinFd, 0);
        ::dup2(stdoutFd, 1);
        ::dup2(stderrFd, 2);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// Death by any signal becomes -1.
int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// The name is removed at once, so the file vanishes when its last descriptor is closed.
int tempFile() {
    char name[] = "/tmp/kova-child-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    ::unlink(name);
    return fd;
}

// The child wrote through a shared file offset, which now stands at the end, so reading has to
// start with a rewind.
std::string readAll(int fd) {
    std::string text;
    ::lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

}  // namespace

// Files instead of pipes let the program write any amount before anyone reads, so it cannot stall
// on a full pipe. There is no time limit.
RunResult run(const std::string &program, const std::vector<std::string> &args,
              const std::string &input) {
    int in = tempFile();
    if (!input.empty() && ::write(in, input.data(), input.size()) < 0) {
        throw std::runtime_error("cannot write the program's input");
    }
    ::lseek(in, 0, SEEK_SET);
    int out = tempFile();
    int err = tempFile();
    pid_t pid = spawn(program, args, in, out, err);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    RunResult result{exitCodeOf(status), readAll(out), readAll(err)};
    ::close(in);
    ::close(out);
    ::close(err);
    return result;
}

ChildProcess::ChildProcess(const std::string &program, const std::vector<std::string> &args,
                           const fs::path &outputFile) {
    fs::create_directories(outputFile.parent_path());
    // Append mode keeps what an earlier child wrote to the same file. Close-on-exec drops the
    // original descriptors in the child, while the dup2 copies stay open.
    int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) {
        throw std::runtime_error("cannot open the child's output file");
    }
    pid_ = spawn(program, args, in, out, out);
    ::close(out);
    ::close(in);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !exitCode_) {
        if (!waitExit(0)) {
            ::kill(pid_, SIGTERM);
            // A child that ignores SIGTERM for two seconds is killed, so none outlives its object.
            if (!waitExit(2000)) {
                kill9();
            }
        }
    }
}

bool ChildProcess::running() { return !exitCode_ && !waitExit(0); }

// Returns an empty value if the child is still running when the time is up.
std::optional<int> ChildProcess::waitExit(int timeoutMs) {
    if (exitCode_) {
        return exitCode_;
    }
    waitUntil(
        [&] {
            int status = 0;
            pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exitCode_ = exitCodeOf(status);
            }
            return exitCode_.has_value();
        },
        timeoutMs);
    return exitCode_;
}

int ChildProcess::stop(int signal) {
    if (!exitCode_) {
        ::kill(pid_, signal);
        if (!waitExit(10000)) {
            kill9();
        }
    }
    // Holds a value on each path: already known, set by waitExit, or set by kill9.
    return *exitCode_;
}

void ChildProcess::kill9() {
    if (exitCode_) {
        return;
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Waiting without a limit is acceptable here because SIGKILL cannot be caught or ignored.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    exitCode_ = exitCodeOf(status);
}

}  // namespace kova::testsupport
