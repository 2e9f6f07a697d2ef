#pragma once

#include "tools/trevan/Edition.h"

// The program around the configurator: --help and --version, and the run without windows
// (KOVA_UI=none).
namespace kova::trevan {

// Runs the windowed configurator; argc and argv are the program's own (for the toolkit).
using WindowedRunner = int (*)(const Edition &edition, int argc, char **argv);

// Exit statuses of a run without windows: 0 started, saved and quit; 1 the start ended the
// program (card 0 of the other family not taken over) or the save failed.
inline constexpr int kExitFailed = 1;
inline constexpr int kExitNeedsWindow = 2;

// The whole program. windowed is null when the program was built without a window system.
int runProgram(const Edition &edition, int argc, char **argv, WindowedRunner windowed);

}  // namespace kova::trevan
