#include "common/cardselect/ToolProgram.h"

#include <iostream>
#include <string_view>

#include "common/cardselect/CommandLineCard.h"
#include "kova/Version.h"
#include "platform/Environment.h"
#include "platform/StopSignals.h"

namespace kova::cardselect {

int exitStatusOnStop() {
    return 128 + platform::stopSignal();
}

int runToolProgram(const ToolProgram &program, int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::cout << "Usage: " << program.name << " [-N]\n       " << program.name
                      << " --help | --version\n\n"
                      << program.usage;
            return 0;
        }
        if (arg == "--version") {
            std::cout << program.name << " " << kova::kVersion << "\n";
            return 0;
        }
    }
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
