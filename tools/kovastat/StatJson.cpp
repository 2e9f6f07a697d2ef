#include "tools/kovastat/StatJson.h"

#include <cstdio>

#include "tools/kovastat/Figures.h"

namespace kova::stat {

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

namespace {

std::string member(std::string_view key) {
    return jsonString(key) + ": ";
}

// The records of a card, one object each. Figures of one record, group and column follow each
// other in figuresOf(), so each level opens when its name changes and closes before the next.
std::string recordsJson(const CardFigures &card) {
    std::string out;
    const Figure *previous = nullptr;
    const auto close = [&](const Figure &next) {
        if (!previous) {
            return;
        }
        const bool record = previous->record != next.record;
        const bool group = record || previous->group != next.group;
        const bool column = group || previous->direction != next.direction;
        if (column && !previous->direction.empty()) {
            out += "}";
        }
        if (group && !previous->group.empty()) {
            out += "}";
        }
        if (record) {
            out += "}";
        }
    };
    for (const Figure &figure : figuresOf(card)) {
        close(figure);
        const bool record = !previous || previous->record != figure.record;
        const bool group = record || previous->group != figure.group;
        const bool column = group || previous->direction != figure.direction;
        // A record's first member opens its object; every other member (a figure, or a group or
        // column that opens) follows a comma.
        if (record) {
            out += ", " + member(recordInfo(figure.record).key) + "{";
        } else {
            out += ", ";
        }
        if (group && !figure.group.empty()) {
            out += member(figure.group) + "{";
        }
        if (column && !figure.direction.empty()) {
            out += member(figure.direction) + "{";
        }
        out += member(figure.label);
        out += figure.record == RecordKind::ModemStatus
                   ? jsonString(protocol::monitorSignalText(figure.value != 0))
                   : std::to_string(figure.value);
        previous = &figure;
    }
    if (previous) {
        Figure end{};
        end.record = static_cast<RecordKind>(0xFF);
        close(end);
    }
    return out;
}

}  // namespace

std::string formatJson(const Reading &reading) {
    std::string out = "{" + member("driver_open") + (reading.driverOpen ? "true" : "false") + ", " +
                      member("timeout_seconds") + std::to_string(reading.timeoutSeconds) + ", " +
                      member("cards") + "[";
    bool first = true;
    for (const CardFigures &card : reading.cards) {
        out += first ? "" : ", ";
        first = false;
        out += "{" + member("card") + std::to_string(card.card) + ", " + member("model") +
               jsonString(card.place.model) + ", " + member("location") +
               jsonString(card.place.location) + ", " + member("registered") +
               (card.registered ? "true" : "false") + ", " + member("reading") +
               jsonString(outcomeText(card.outcome)) + ", " + member("timeouts") +
               std::to_string(card.timeouts) + recordsJson(card) + "}";
    }
    return out + "]}\n";
}

}  // namespace kova::stat
