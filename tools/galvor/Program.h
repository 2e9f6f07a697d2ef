#pragma once

#include <string>

#include "tools/galvor/Edition.h"

// The program around the loader: options, the mode, the library's mode, and the run without
// windows (KOVA_UI=none).
namespace kova::galvor {

// Runs the windowed application; argc and argv are the program's own (for the toolkit).
using WindowedRunner = int (*)(const Edition &edition, const std::string &commandLine, int argc,
                               char **argv);


// The whole program. windowed is null when the program was built without a window system.
int runProgram(const Edition &edition, int argc, char **argv, WindowedRunner windowed);

}  // namespace kova::galvor
