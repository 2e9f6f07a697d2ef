#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kova::testsupport {

// What a finished program printed and how it ended.
struct RunResult {
    int exitCode = -1;  // -1 when it was ended by a signal
    std::string out;
    std::string err;
};

// Runs a program to its end with optional text on standard input; its output goes to
// temporary files (never to the test runner's pipes). The program is looked up in binDir()
// when given without a folder.
RunResult run(const std::string &program, const std::vector<std::string> &args,
              const std::string &input = {});

// A program started in the background, its output sent to a file. The destructor ends it by
// its process id (SIGTERM, then SIGKILL) if it still runs, so a failing test never leaves
// one behind.
class ChildProcess {
public:
    ChildProcess(const std::string &program, const std::vector<std::string> &args,
                 const std::filesystem::path &outputFile);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Sends a signal and waits for the end; returns the exit code (-1 after a signal).
    int stop(int signal = 15);
    void kill9();
    // Waits for the program to end by itself, at most timeoutMs; nothing when it still runs.
    std::optional<int> waitExit(int timeoutMs);

private:
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

// Resolves a program name against binDir().
std::string programPath(const std::string &program);

// Polls until pred() holds, at most timeoutMs; returns the last value of pred().
template <class Pred>
bool waitUntil(Pred pred, int timeoutMs);

}  // namespace kova::testsupport

#include <chrono>
#include <thread>

template <class Pred>
bool kova::testsupport::waitUntil(Pred pred, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return pred();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
