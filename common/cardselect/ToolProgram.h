#pragma once

#include <string>

// The program around a windowed tool that works on one card (the tester, the receiver): its
// --help and --version, the refusal to run without a window, and the stop signals. The window
// itself is the tool's Qt part, passed in as a function so that this part needs no toolkit.
namespace kova::cardselect {

// Exit statuses: 0 ended by the user; kExitStartFailed when the tool ended at start-up (the
// dialog was cancelled, the driver or the card refused); kExitNeedsWindow without a window;
// exitStatusOnStop() when a stop signal ended it.
inline constexpr int kExitStartFailed = 1;
inline constexpr int kExitNeedsWindow = 2;

// 128 + the number of the stop signal that arrived, as a shell reports a program a signal
// ended; the tool has deregistered its card and cleaned the library up first.
int exitStatusOnStop();

struct ToolProgram {
    const char *name;   // "druve"
    const char *usage;  // what --help prints after the usage lines
    // Runs the window with the command line ("-N"); the program's exit status. Null when the
    // program was built without a window system.
    int (*runWindow)(const std::string &commandLine, int argc, char **argv);
};

// --help and --version count as whole arguments anywhere; with KOVA_UI=none, or without a
// window system, the tool says that it needs a window and exits with 2. Otherwise SIGINT,
// SIGTERM and SIGHUP become stop requests (platform/StopSignals) before the window runs: the
// window ends its event loops on one, and its card is deregistered as on "E&xit".
int runToolProgram(const ToolProgram &program, int argc, char **argv);

}  // namespace kova::cardselect
