#include "tools/galvor/Program.h"

#include <stdlib.h>

#include <cstdio>
#include <iostream>

#include "common/cardselect/CommandLineCard.h"
#include "common/ui/HeadlessUi.h"
#include "platform/Environment.h"
#include "platform/InfoOptions.h"
#include "platform/StopSignals.h"
#include "tools/galvor/LoaderApp.h"
#include "tools/galvor/VexaCardApi.h"

namespace kova::galvor {

namespace {

void printHelp(const Edition &edition) {
    std::cout << "Usage: " << edition.programName << " [-N ...]\n"
              << "       " << edition.programName << " --help | --version\n\n"
              << edition.aboutFirstLine << ".\n\n"
              << "Without arguments the loader opens its window: choose a card with Card\n"
                 "Select and load it with Load. With card numbers (\"-0 -1\") it loads each card\n"
                 "in turn and ends (automated mode); any '-' in the arguments selects it.\n\n"
                 "Environment:\n"
                 "  KOVA_UI=none  no windows: automated mode writes each message line on\n"
                 "                standard output and each box as one line on standard error.\n"
                 "  KOVA_ROOT     the system root (kova.ini, the registry, kovad's socket).\n\n"
                 "SIGINT, SIGTERM or SIGHUP in automated mode lets the card being loaded finish\n"
                 "and starts no further card; with a window, an open box is closed.\n\n"
                 "Exit status in automated mode: 0 every card loaded, 1 a load failed,\n"
                 "2 stopped before every card was loaded, 3 the driver could not be opened.\n";
}

// ShowMessage without windows: each line on standard output as it is produced.
class StdoutView : public LoaderView {
  public:
    void showMessage(const std::string &line) override {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
};

int runHeadless(const Edition &edition, const std::string &commandLine) {
    if (!isAutomated(commandLine)) {
        std::cerr << edition.programName
                  << ": the interactive loader needs a window; with KOVA_UI=none give the cards "
                     "to load as -N (see --help)\n";
        return 2;
    }
    ui::HeadlessUi ui;
    VexaCardApi cards;
    LoaderApp app(edition, cards, ui);
    StdoutView view;
    app.setView(&view);
    if (!app.setUp()) {
        return kExitDriverUnavailable;
    }
    return app.runAutomated(commandLine, platform::stopRequested());
}

}  // namespace

int runProgram(const Edition &edition, int argc, char **argv, WindowedRunner windowed) {
    // --help and --version count only as whole arguments; anything else follows the card
    // number scan, as "-3" does.
    if (auto answered = platform::answerInfoOptions(argc, argv, edition.programName,
                                                    [&] { printHelp(edition); })) {
        return *answered;
    }
    if (edition.directMode) {
        // The library chooses its mode at its first call.
        ::setenv(platform::env::kDirect, "1", 1);
    }
    const std::string commandLine = cardselect::commandLineOf(argc, argv);
    if (isAutomated(commandLine)) {
        // A stop signal lets the card being loaded finish instead of ending the program in
        // the middle of a load; the windowed form watches the signals in its event loop.
        platform::installStopSignals();
    }
    if (platform::env::headless()) {
        return runHeadless(edition, commandLine);
    }
    if (windowed == nullptr) {
        std::cerr << edition.programName
                  << ": built without a window system; run with KOVA_UI=none and card numbers\n";
        return 2;
    }
    return windowed(edition, commandLine, argc, argv);
}

}  // namespace kova::galvor
