/*
 * Writes a reading as metrics text. formatMetrics() walks the reading and the cards' figures and
 * hands each sample to an Exposition, which files it under its family; only at the end does text()
 * write the families out. The collecting step is needed because samples arrive card by card, while
 * the format wants all lines of one metric together.
 */
#include "tools/kovastat/Metrics.h"

#include <map>
#include <vector>

#include "tools/kovastat/Figures.h"

namespace kova::stat {

std::string labelValue(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// One family: its help and type once, then its samples of every card.
struct Family {
    std::string name;
    std::string help;
    std::string_view type;
    std::vector<std::string> samples;
};

// Gathers samples by metric name. families_ keeps the order in which names first appeared, and
// index_ maps a name to its position there; positions stay valid when the vector grows, which
// pointers would not.
class Exposition {
  public:
    void add(const std::string &name, const std::string &help, std::string_view type,
             const std::string &labels, uint64_t value) {
        // The size before the push is the position the new family will get. For a known name
        // nothing is inserted, and the help and type of this call are ignored, so callers should
        // pass the same ones for a name every time.
        auto [it, added] = index_.try_emplace(name, families_.size());
        if (added) {
            families_.push_back({name, help, type, {}});
        }
        // The labels arrive already joined and escaped; this adds just the braces, and none when
        // there are no labels.
        families_[it->second].samples.push_back(name + (labels.empty() ? "" : "{" + labels + "}") +
                                                " " + std::to_string(value) + "\n");
    }

    std::string text() const {
        std::string out;
        for (const Family &family : families_) {
            out += "# HELP " + family.name + " " + family.help + "\n";
            out += "# TYPE " + family.name + " " + std::string(family.type) + "\n";
            for (const std::string &sample : family.samples) {
                out += sample;
            }
        }
        return out;
    }

  private:
    std::vector<Family> families_;
    std::map<std::string, std::size_t> index_;
};

// Help texts escape backslash and line feed only.
std::string helpText(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// TX and RX of a field share a family, so the direction stays out of the help: "Operational
// statistics, Frame type statistics: ENQ:" serves both.
std::string figureHelp(const Figure &figure) {
    std::string help(recordInfo(figure.record).caption);
    if (!figure.group.empty()) {
        help += ", " + std::string(figure.group);
    }
    return helpText(help + ": " + std::string(figure.label));
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char &c : out) {
        // Changes A to Z alone, whatever the locale, so "TX" becomes "tx".
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

}  // namespace

std::string formatMetrics(const Reading &reading) {
    Exposition metrics;
    metrics.add("kova_driver_up", "1 when the KOVA driver could be opened.", "gauge", "",
                reading.driverOpen ? 1 : 0);
    metrics.add("kova_library_timeout_seconds",
                "The library's time-out (kova.ini KOVA_timeout_in_seconds), the longest a stuck "
                "card holds a reading.",
                "gauge", "", reading.timeoutSeconds);
    // Summed in 64 bits before the per-card families, so the total is written as 0 even when no
    // card was read.
    uint64_t timeouts = 0;
    for (const CardFigures &card : reading.cards) {
        timeouts += card.timeouts;
    }
    metrics.add("kova_reading_timeouts",
                "Read commands of this reading that waited out the library's time-out.", "gauge",
                "", timeouts);

    for (const CardFigures &card : reading.cards) {
        // Labels shared by the card's samples, such as card="0",model="ISA". Only the model needs
        // escaping, the number being plain digits.
        const std::string labels = "card=\"" + std::to_string(card.card) + "\",model=\"" +
                                   labelValue(card.place.model) + "\"";
        // The value is a constant 1; the information is in the labels, and the location appears on
        // this metric alone.
        metrics.add("kova_card_info", "The card's model and location in the card settings store.",
                    "gauge", labels + ",location=\"" + labelValue(card.place.location) + "\"", 1);
        metrics.add("kova_card_registered",
                    "1 when a program had the card registered as the reading began.", "gauge",
                    labels, card.registered ? 1 : 0);
        metrics.add("kova_card_up", "1 when the card answered the reading without a time-out.",
                    "gauge", labels, card.outcome == CardOutcome::Answered ? 1 : 0);
        metrics.add("kova_card_timeouts",
                    "Read commands to the card that waited out the library's time-out.", "gauge",
                    labels, card.timeouts);
    }
    for (const CardFigures &card : reading.cards) {
        const std::string labels = "card=\"" + std::to_string(card.card) + "\",model=\"" +
                                   labelValue(card.place.model) + "\"";
        for (const Figure &figure : figuresOf(card)) {
            // The leading comma is part of the text because it follows the card's labels; a figure
            // without a direction adds nothing.
            const std::string direction =
                figure.direction.empty() ? "" : ",direction=\"" + lower(figure.direction) + "\"";
            metrics.add(metricName(figure), figureHelp(figure),
                        recordInfo(figure.record).counters ? "counter" : "gauge",
                        labels + direction, figure.value);
        }
    }
    return metrics.text();
}

}  // namespace kova::stat
