// The manual pages and the example dashboard against the programs: every option of a --help
// is in the page, and every metric the dashboard charts is one the exporter serves.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tools/kovastat/Metrics.h"
#include "tools/kovastat/Options.h"

namespace kova::stat {
namespace {

std::string readSource(const std::string &relative) {
    std::ifstream file(std::string(KOVA_SOURCE_DIR) + "/" + relative);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The options a help text lists: the words that begin its option lines.
std::vector<std::string> helpOptions(const std::string &help) {
    std::vector<std::string> options;
    const std::regex optionLine("\n  (-[-a-zA-Z]+)");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), optionLine);
         it != std::sregex_iterator(); ++it) {
        options.push_back((*it)[1]);
    }
    return options;
}

TEST(StatDocs, EveryOptionOfTheHelpIsInTheManualPage) {
    const std::pair<std::string, std::string> pages[] = {
        {statHelp(), "docs/man/kovastat.1.md"},
        {exporterHelp(), "docs/man/kova-exporter.1.md"},
    };
    for (const auto &[help, page] : pages) {
        const std::string text = readSource(page);
        ASSERT_FALSE(text.empty()) << page;
        const auto options = helpOptions(help);
        EXPECT_GE(options.size(), 5u) << help;
        for (std::string option : options) {
            // The pages write "--" as "\-\-" so that it is not set as a dash.
            std::string escaped;
            for (char c : option) {
                escaped += c == '-' ? std::string("\\-") : std::string(1, c);
            }
            // "-N", a card number, is written as a bold dash and the italic placeholder.
            const bool placeholder = option.size() == 2 && std::isupper(option[1]);
            const bool found =
                placeholder ? text.find("**-***" + option.substr(1) + "*") != std::string::npos
                            : text.find("**" + escaped + "**") != std::string::npos;
            EXPECT_TRUE(found) << option << " missing from " << page;
        }
    }
}

TEST(StatDocs, TheDashboardChartsOnlyMetricsTheExporterServes) {
    Reading reading;
    reading.driverOpen = true;
    CardFigures card;
    card.outcome = CardOutcome::Answered;
    card.link = protocol::LinkStatus{};
    card.modem = protocol::ModemStatus{};
    card.operational = protocol::OperationalStats{};
    card.bscErrors = protocol::BscErrorStats{};
    card.commsErrors = protocol::CommsErrorStats{};
    reading.cards.push_back(card);
    const std::string metrics = formatMetrics(reading);

    const std::string dashboard = readSource("docs/grafana/kova-cards.json");
    ASSERT_FALSE(dashboard.empty());
    const std::regex name("kova_[a-z0-9_]+[a-z0-9]");
    std::set<std::string> charted;
    for (auto it = std::sregex_iterator(dashboard.begin(), dashboard.end(), name);
         it != std::sregex_iterator(); ++it) {
        const std::string found = (*it)[0];
        // A name followed by "_.+" in a selector is a prefix of several metrics.
        const std::size_t end = static_cast<std::size_t>(it->position(0) + it->length(0));
        if (dashboard.compare(end, 3, "_.+") == 0) {
            EXPECT_NE(metrics.find("\n" + found + "_"), std::string::npos) << found;
        } else if (found != "kova_cards") {
            charted.insert(found);
        }
    }
    EXPECT_GE(charted.size(), 10u);
    for (const std::string &metric : charted) {
        EXPECT_NE(metrics.find("# TYPE " + metric + " "), std::string::npos) << metric;
    }
}

}  // namespace
}  // namespace kova::stat
