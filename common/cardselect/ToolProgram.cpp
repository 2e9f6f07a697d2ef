/*
 * Answers the information options, refuses to run without a window, and otherwise passes the
 * joined arguments to the tool's window function, whose result becomes the exit status.
 */
#include "common/cardselect/ToolProgram.h"

#include <iostream>

#include "common/cardselect/CommandLineCard.h"
#include "platform/Environment.h"
#include "platform/InfoOptions.h"
#include "platform/StopSignals.h"

namespace kova::cardselect {

int exitStatusOnStop() {
    // SIGINT, number 2, gives 130, and SIGTERM, number 15, gives 143.
    return 128 + platform::stopSignal();
}

int runToolProgram(const ToolProgram &program, int argc, char **argv) {
    auto printHelp = [&] {
        std::cout << "Usage: " << program.name << " [-N]\n       " << program.name
                  << " --help | --version\n\n"
                  << program.usage;
    };
    if (auto answered = platform::answerInfoOptions(argc, argv, program.name, printHelp)) {
        return *answered;
    }
    // This comes after the information options so that --help also works without a window.
    if (platform::env::headless() || program.runWindow == nullptr) {
        std::cerr << program.name << ": an interactive tool that needs a window"
                  << (program.runWindow == nullptr ? " (built without a window system)" : "")
                  << "\n";
        return kExitNeedsWindow;
    }
    platform::installStopSignals();
    return program.runWindow(commandLineOf(argc, argv), argc, argv);
}

}  // namespace kova::cardselect
