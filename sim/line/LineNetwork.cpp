/*
 * Builds a machine's lines from their configurations and finds lines by name and ports by end
 * name, with a linear search.
 */
#include "sim/line/LineNetwork.h"

namespace kova::sim::line {

LineNetwork::LineNetwork(const std::vector<LineConfig> &lines) {
    for (const LineConfig &config : lines) {
        lines_.push_back(std::make_unique<Line>(config));
    }
}

// If two lines name the same end, the port on the line configured first is returned.
LinePort *LineNetwork::port(const std::string &end) {
    for (auto &line : lines_) {
        if (LinePort *found = line->port(end)) {
            return found;
        }
    }
    return nullptr;
}

Line *LineNetwork::find(const std::string &lineName) {
    for (auto &line : lines_) {
        if (line->name() == lineName) {
            return line.get();
        }
    }
    return nullptr;
}

std::vector<Line *> LineNetwork::lines() {
    std::vector<Line *> out;
    for (auto &line : lines_) {
        out.push_back(line.get());
    }
    return out;
}

}  // namespace kova::sim::line
