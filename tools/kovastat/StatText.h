#pragma once

#include <string>

#include "tools/kovastat/CardFigures.h"

// The reading as kovastat prints it: a table of the cards, one line each (model, location,
// registration, how the reading went, link state and modem signals), then every card's
// records, field by field under the monitor's labels. The frame-type groups show their
// transmit and receive counters side by side.
namespace kova::stat {

std::string formatTable(const Reading &reading);

}  // namespace kova::stat
