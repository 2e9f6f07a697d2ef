#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/line/Line.h"

namespace kova::sim::line {

// Every line of a machine, made from its [line.*] sections. A card's port is found by the
// name of its end: the card's name, or "card.A" / "card.B" for a T440 CPU.
class LineNetwork {
  public:
    explicit LineNetwork(const std::vector<LineConfig> &lines);

    // The port of an end, or nothing when the end is on no line.
    LinePort *port(const std::string &end);
    Line *find(const std::string &lineName);
    std::vector<Line *> lines();

  private:
    std::vector<std::unique_ptr<Line>> lines_;
};

}  // namespace kova::sim::line
