/*
 * Lays a reading out as text for people. formatTable() first prints a summary with one cardLine()
 * per card, then a cardRecords() block for each, built from the same figure list the other outputs
 * use. Columns line up only because the format widths in the different functions agree.
 */
#include "tools/kovastat/StatText.h"

#include <cstdio>

#include "tools/kovastat/Figures.h"

namespace kova::stat {

namespace {

// Every figure row puts its first value after 57 characters: indent, padded label and one space. A
// TX row has 6 + 50 + 1, an ungrouped one 4 + 52 + 1.
constexpr int kLabelWidth = 54;

// The result is cut at 255 characters. The values pass through C variable arguments, so strings
// must come as char pointers and match their format.
std::string line(const char *format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

std::string cardLine(const CardFigures &card) {
    const std::string state = card.link ? std::to_string(card.link->internalState) : "-";
    const char *dcd = card.modem ? protocol::monitorSignalText(card.modem->dcd).data() : "-";
    const char *cts = card.modem ? protocol::monitorSignalText(card.modem->cts).data() : "-";
    // These widths repeat those of the heading in formatTable(); change both together. A longer
    // text is not cut but pushes the rest of its row right.
    return line("%-5u %-8s %-34s %-11s %-13s %-11s %-5s %s\n", card.card, card.place.model.c_str(),
                card.place.location.c_str(), card.registered ? "yes" : "no",
                std::string(outcomeText(card.outcome)).c_str(), state.c_str(), dcd, cts);
}

std::string valueText(const Figure &figure) {
    if (figure.record == RecordKind::ModemStatus) {
        return std::string(protocol::monitorSignalText(figure.value != 0));
    }
    return std::to_string(figure.value);
}

// The records of one card. A TX figure of a group is printed with the RX figure of the same
// label beside it.
std::string cardRecords(const CardFigures &card) {
    std::string out = line("Card %u (%s, %s)\n", card.card, card.place.model.c_str(),
                           card.place.location.c_str());
    const std::vector<Figure> figures = figuresOf(card);
    if (figures.empty()) {
        return out + "  no record read\n";
    }
    const Figure *previous = nullptr;
    for (const Figure &figure : figures) {
        // Printed beside its TX partner instead. Skipping before previous is updated keeps the
        // heading tests on printed rows, and an RX figure without a partner would not appear at
        // all.
        if (figure.direction == "RX") {
            continue;
        }
        if (!previous || previous->record != figure.record) {
            out += line("  %s\n", std::string(recordInfo(figure.record).caption).c_str());
        }
        // The record is compared too, so a group following another record's group of the same
        // caption still gets its heading.
        const bool newGroup =
            !previous || previous->group != figure.group || previous->record != figure.record;
        if (newGroup && !figure.group.empty()) {
            out += figure.direction.empty() ? line("    %s\n", std::string(figure.group).c_str())
                                            : line("    %-*s %8s %8s\n", kLabelWidth - 2,
                                                   std::string(figure.group).c_str(), "TX", "RX");
        }
        const std::string label(figure.label);
        if (figure.direction == "TX") {
            // Stays 0 if no RX figure matches. The group is part of the match, so a label found in
            // two groups takes the value from its own.
            uint32_t received = 0;
            for (const Figure &other : figures) {
                if (other.direction == "RX" && other.group == figure.group &&
                    other.label == figure.label) {
                    received = other.value;
                }
            }
            out += line("      %-*s %8u %8u\n", kLabelWidth - 4, label.c_str(), figure.value,
                        received);
        } else {
            // The label width shrinks by the indent, so values of grouped and ungrouped figures
            // end in the same column.
            const int indent = figure.group.empty() ? 4 : 6;
            out += line("%*s%-*s %8s\n", indent, "", kLabelWidth + 2 - indent, label.c_str(),
                        valueText(figure).c_str());
        }
        previous = &figure;
    }
    return out;
}

}  // namespace

std::string formatTable(const Reading &reading) {
    // Checked before the cards, so a closed driver is reported as such and not as a lack of
    // configured cards.
    if (!reading.driverOpen) {
        return "The KOVA driver could not be opened.\n";
    }
    if (reading.cards.empty()) {
        return "No card is configured.\n";
    }
    std::string out = line("%-5s %-8s %-34s %-11s %-13s %-11s %-5s %s\n", "CARD", "MODEL",
                           "LOCATION", "REGISTERED", "READING", "LINK STATE", "DCD", "CTS");
    for (const CardFigures &card : reading.cards) {
        out += cardLine(card);
    }
    for (const CardFigures &card : reading.cards) {
        out += "\n";
        out += cardRecords(card);
    }
    return out;
}

}  // namespace kova::stat
