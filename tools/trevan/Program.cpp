/*
 * Chooses how the configurator runs and turns the outcome into the exit status. runProgram()
 * answers the information options first, then looks for the run without windows, and hands
 * everything else to the runner it was given. The run without windows takes one Configurator
 * through start, card search, save and quit, with HeadlessUi in place of a window.
 */
#include "tools/trevan/Program.h"

#include <iostream>
#include <string_view>

#include "common/ui/HeadlessUi.h"
#include "platform/Environment.h"
#include "platform/InfoOptions.h"
#include "platform/Registry.h"
#include "tools/trevan/Configurator.h"
#include "tools/trevan/FindPciCards.h"

namespace kova::trevan {

namespace {

void printHelp(const Edition &edition) {
    std::cout << "Usage: " << edition.programName << "\n"
              << "       " << edition.programName << " --help | --version\n\n"
              << edition.templateCaption << ".\n\n"
              << "Edits, checks and saves the BSC V2 configuration of each logical card and\n"
                 "stores the card's "
              << (edition.isa() ? "I/O port and memory window" : "PCI location (bus, slot, CPU)")
              << " in the registry.\n\n"
                 "Environment:\n"
                 "  KOVA_UI=none  no window: the program starts (registering the driver service\n"
                 "                and making card 0 new when needed), saves card 0 and quits;\n"
                 "                each box is one line on standard error, answered with its\n"
                 "                default button.\n"
                 "  KOVA_ROOT     the system root (kova.ini, the registry).\n\n"
                 "Exit status without a window: 0 saved, 1 the start or the save failed.\n";
}

// A failed start or save ends the run with kExitFailed before quit() is reached, and a refused
// quit() gives the same status.
int runHeadless(const Edition &edition) {
    ui::HeadlessUi ui;
    platform::Registry registry;
    Configurator configurator(edition, registry, ui);
    if (!configurator.startUp()) {
        return kExitFailed;
    }
    // The ISA edition has no PCI cards to look for, so its found list is left alone.
    if (!edition.isa()) {
        configurator.FillFoundCardList(FindPciCards(ui, systemPciCardFinder()));
    }
    if (!configurator.SaveConfiguration()) {
        return kExitFailed;
    }
    return configurator.quit() ? 0 : kExitFailed;
}

}  // namespace

int runProgram(const Edition &edition, int argc, char **argv, WindowedRunner windowed) {
    // Answered before the environment and the runner are looked at, so --help works in a build
    // without a window system too.
    if (auto answered = platform::answerInfoOptions(argc, argv, edition.programName,
                                                    [&] { printHelp(edition); })) {
        return *answered;
    }
    if (platform::env::headless()) {
        return runHeadless(edition);
    }
    if (windowed == nullptr) {
        std::cerr << edition.programName
                  << ": built without a window system; run with KOVA_UI=none\n";
        return kExitNeedsWindow;
    }
    return windowed(edition, argc, argv);
}

}  // namespace kova::trevan
