#pragma once

#include <string>

// The program around a windowed tool that works on one card (the tester, the receiver): its
// --help and --version, and the refusal to run without a window. The window itself is the
// tool's Qt part, passed in as a function so that this part needs no toolkit.
namespace kova::cardselect {

struct ToolProgram {
    const char *name;   // "druve"
    const char *usage;  // what --help prints after the usage lines
    // Runs the window with the command line ("-N"); the program's exit status. Null when the
    // program was built without a window system.
    int (*runWindow)(const std::string &commandLine, int argc, char **argv);
};

// --help and --version count as whole arguments anywhere; with KOVA_UI=none, or without a
// window system, the tool says that it needs a window and exits with 2.
int runToolProgram(const ToolProgram &program, int argc, char **argv);

}  // namespace kova::cardselect
