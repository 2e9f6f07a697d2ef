/*
 * Answers the first information option found in argv and hands back an exit status, leaving the
 * exit itself to the caller.
 */
#include "platform/InfoOptions.h"

#include <iostream>

#include "kova/Version.h"

namespace kova::platform {

std::optional<int> answerInfoOptions(int argc, char **argv, std::string_view programName,
                                     const std::function<void()> &printHelp) {
    // Starts at 1 because argv[0] conventionally holds the program name.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            printHelp();
            return 0;
        }
        if (arg == "--version") {
            std::cout << programName << " " << kova::kVersion << "\n";
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace kova::platform
