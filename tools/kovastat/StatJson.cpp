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
    // Kept for the whole function: the closing after the loop still looks at the last figure.
    const std::vector<Figure> figures = figuresOf(card);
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
    for (const Figure &figure : figures) {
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
    // Built by appending only: GCC 12 at -O3 takes a text put in front of a string for an
    // overlapping copy (-Wrestrict).
    std::string out = "{";
    const auto field = [&out](std::string_view key, const std::string &value, bool last = false) {
        out += member(key);
        out += value;
        out += last ? "" : ", ";
    };
    const auto boolean = [](bool value) { return std::string(value ? "true" : "false"); };
    field("driver_open", boolean(reading.driverOpen));
    field("timeout_seconds", std::to_string(reading.timeoutSeconds));
    out += member("cards");
    out += "[";
    bool first = true;
    for (const CardFigures &card : reading.cards) {
        out += first ? "{" : ", {";
        first = false;
        field("card", std::to_string(card.card));
        field("model", jsonString(card.place.model));
        field("location", jsonString(card.place.location));
        field("registered", boolean(card.registered));
        field("reading", jsonString(outcomeText(card.outcome)));
        field("timeouts", std::to_string(card.timeouts), true);
        out += recordsJson(card);
        out += "}";
    }
    out += "]}\n";
    return out;
}

}  // namespace kova::stat
