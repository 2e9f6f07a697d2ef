// kovastat: the state and counters of every configured KOVA card on the console, through the
// API library.

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "common/cardselect/VexaToolCards.h"
#include "platform/InfoOptions.h"
#include "platform/StopSignals.h"
#include "tools/kovastat/Kovastat.h"

int main(int argc, char **argv) {
    using namespace kova;
    if (auto answered = platform::answerInfoOptions(argc, argv, "kovastat",
                                                    [] { std::cout << stat::statHelp(); })) {
        return *answered;
    }
    const auto parsed = stat::parseStatOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::cerr << "kovastat: " << parsed.error << "\nTry 'kovastat --help'.\n";
        return stat::kExitUsage;
    }
    // A stop signal lets the card being read be deregistered before the program ends.
    platform::installStopSignals();
    cardselect::VexaToolCards cards;
    stat::SettingsCardLocator locator;
    stat::FigureCollector collector(cards, locator);
    const int code = stat::runKovastat(*parsed.options, collector, std::cout,
                                       ::isatty(STDOUT_FILENO) != 0, platform::stopRequested());
    cards.cleanup();
    if (code == stat::kExitDriverUnavailable) {
        std::cerr << "kovastat: the KOVA driver could not be opened\n";
    }
    return code;
}
