/*
 * Parses the command lines of the two programs and holds their help texts. Both parsers walk the
 * arguments once, try each as a card first and then as an option, and take option values through
 * value(), which moves the walk forward. The shared error string steers them: the first text put
 * there ends the loop, and the result then carries that error and no options.
 */
#include "tools/kovastat/Options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

namespace kova::stat {

namespace {

// The range is also written out in cardArgument()'s message and in both help texts, which need to
// change with it.
constexpr unsigned kLastCard = 15;

// Accepts decimal digits and nothing else: a sign, a space or trailing text as in "12x" is
// refused, and so is a number too large for unsigned. Leading zeros pass, so "007" is 7. Both
// bounds are included.
std::optional<unsigned> number(const std::string &text, unsigned low, unsigned high) {
    unsigned value = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// "-N": a card. True when the argument was one (added once), an error when it looked like one
// but named no card.
bool cardArgument(const std::string &arg, std::vector<unsigned> &cards, std::string &error) {
    // A digit must follow the dash, so "--json" falls through to the option tests, while "-16" and
    // "-1x" count as cards and are reported as errors.
    if (arg.size() < 2 || arg[0] != '-' || arg[1] < '0' || arg[1] > '9') {
        return false;
    }
    const auto card = number(arg.substr(1), 0, kLastCard);
    if (!card) {
        error = "no card " + arg.substr(1) + " (cards are 0 to 15)";
    } else if (std::find(cards.begin(), cards.end(), *card) == cards.end()) {
        // Cards stay in the order given, and a repeat is dropped without an error: "-3 -1 -3"
        // gives 3, 1.
        cards.push_back(*card);
    }
    return true;
}

// The value of an option that takes one: the next argument.
const std::string *value(const std::vector<std::string> &args, std::size_t &i, std::string &error) {
    if (i + 1 >= args.size()) {
        error = args[i] + " needs a value";
        return nullptr;
    }
    // Advancing the caller's index keeps the value from being parsed as an argument of its own.
    // Whatever comes next is taken, so "--watch --json" tries "--json" as the number and is
    // refused.
    return &args[++i];
}

}  // namespace

Parsed<StatOptions> parseStatOptions(const std::vector<std::string> &args) {
    StatOptions options;
    std::string error;
    for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
        // Still refers to the option's name after value() has moved i, so the messages below name
        // the option and not its value.
        const std::string &arg = args[i];
        if (cardArgument(arg, options.cards, error)) {
            continue;
        }
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--watch" || arg == "--count") {
            const std::string *text = value(args, i, error);
            if (!text) {
                break;
            }
            // Starting at 1 keeps 0 out of the count, where runKovastat() would take it as no
            // limit. A repeated option replaces the earlier value.
            const auto n = number(*text, 1, 86400);
            if (!n) {
                error = arg + " takes a whole number from 1 to 86400, not '" + *text + "'";
            } else {
                (arg == "--watch" ? options.watchSeconds : options.count) = *n;
            }
        } else {
            error = "unknown argument '" + arg + "'";
        }
    }
    if (!error.empty()) {
        return {std::nullopt, error};
    }
    return {options, {}};
}

Parsed<ExporterOptions> parseExporterOptions(const std::vector<std::string> &args) {
    ExporterOptions options;
    std::string error;
    for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
        const std::string &arg = args[i];
        if (cardArgument(arg, options.cards, error)) {
            continue;
        }
        if (arg == "--listen") {
            const std::string *text = value(args, i, error);
            in_addr address{};
            // inet_pton() gives 1 only for a valid dotted address, so a host name is refused. The
            // binary form serves this check alone; the text is what is kept.
            if (text && ::inet_pton(AF_INET, text->c_str(), &address) != 1) {
                error = "--listen takes an IPv4 address, not '" + *text + "'";
            } else if (text) {
                options.address = *text;
            }
        } else if (arg == "--port") {
            const std::string *text = value(args, i, error);
            // A missing value has already set the error, so neither branch below runs for it. The
            // later test asks whether a port was parsed, not whether it is nonzero, so "0" is
            // accepted.
            const auto port = text ? number(*text, 0, 65535) : std::nullopt;
            if (text && !port) {
                error = "--port takes a port number from 0 to 65535, not '" + *text + "'";
            } else if (port) {
                options.port = static_cast<uint16_t>(*port);
            }
        } else {
            error = "unknown argument '" + arg + "'";
        }
    }
    if (!error.empty()) {
        return {std::nullopt, error};
    }
    return {options, {}};
}

std::string statHelp() {
    return "Usage: kovastat [-N ...] [--json] [--watch SECONDS] [--count N]\n"
           "\n"
           "Shows every configured KOVA card: its model, location, registration, link state,\n"
           "modem signals and the counters of its statistics records. Only read commands are\n"
           "sent, under the same mutexes as the other tools.\n"
           "\n"
           "  -N               read card N (0 to 15); may be given more than once; without one,\n"
           "                   every configured card is read\n"
           "  --json           print the reading as one JSON object a line\n"
           "  --watch SECONDS  read again every SECONDS seconds, the table redrawn in place\n"
           "  --count N        stop after N readings (with --watch)\n"
           "  --help           print this help and exit\n"
           "  --version        print the version and exit\n";
}

// The default address and port are plain text here and must be kept equal to those of
// ExporterOptions.
std::string exporterHelp() {
    return "Usage: kova-exporter [-N ...] [--listen ADDRESS] [--port PORT]\n"
           "\n"
           "Serves the figures of the KOVA cards in the Prometheus text format at\n"
           "http://ADDRESS:PORT/metrics; every scrape reads the cards afresh.\n"
           "\n"
           "  -N                read card N (0 to 15); may be given more than once; without one,\n"
           "                    every configured card is read\n"
           "  --listen ADDRESS  the IPv4 address to listen on (default 127.0.0.1)\n"
           "  --port PORT       the TCP port (default 9638; 0 lets the system choose)\n"
           "  --help            print this help and exit\n"
           "  --version         print the version and exit\n";
}

}  // namespace kova::stat
