// kova-exporter: the figures of the KOVA cards in the Prometheus text format over HTTP.

#include <poll.h>

#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "common/cardselect/VexaToolCards.h"
#include "platform/InfoOptions.h"
#include "platform/StopSignals.h"
#include "tools/kovastat/FigureCollector.h"
#include "tools/kovastat/Kovastat.h"
#include "tools/kovastat/Metrics.h"
#include "tools/kovastat/exporter/MetricsServer.h"

int main(int argc, char **argv) {
    using namespace kova;
    if (auto answered = platform::answerInfoOptions(argc, argv, "kova-exporter",
                                                    [] { std::cout << stat::exporterHelp(); })) {
        return *answered;
    }
    const auto parsed = stat::parseExporterOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::cerr << "kova-exporter: " << parsed.error << "\nTry 'kova-exporter --help'.\n";
        return stat::kExitUsage;
    }
    platform::installStopSignals();
    cardselect::VexaToolCards cards;
    stat::SettingsCardLocator locator;
    stat::FigureCollector collector(cards, locator);
    std::mutex reading;
    // Runs on the server's thread, with a fresh reading for each request to /metrics. It refers to
    // the locals above, which outlive the server because it is declared after them.
    stat::MetricsServer server([&] {
        const std::lock_guard lock(reading);
        return stat::formatMetrics(collector.read(parsed.options->cards));
    });
    if (!server.start(parsed.options->address, parsed.options->port)) {
        std::cerr << "kova-exporter: " << server.error() << "\n";
        return 1;
    }
    // Prints the port in use, which differs from the option when that is 0. The flush shows the
    // line at once even in a pipe.
    std::cout << "kova-exporter: listening on http://" << parsed.options->address << ":"
              << server.port() << "/metrics" << std::endl;
    pollfd stop{platform::stopSignalDescriptor(), POLLIN, 0};
    // poll() waits without limit. The flag decides, so a wake-up without a stop request goes back
    // to waiting.
    while (!platform::stopRequested().load()) {
        ::poll(&stop, 1, -1);
        platform::drainStopSignalDescriptor();
    }
    // The server goes first: once its thread has ended, no reading can still be using the cards
    // when cleanup() runs.
    server.stop();
    const std::lock_guard lock(reading);
    cards.cleanup();
    return 0;
}
