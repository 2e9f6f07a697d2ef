#pragma once

#include <atomic>
#include <ostream>

#include "tools/kovastat/FigureCollector.h"
#include "tools/kovastat/Options.h"

// kovastat's run: one reading printed as a table or as JSON, or, with --watch, a reading every
// N seconds until --count readings were made or a stop was requested. On a terminal each table
// replaces the one before (the screen is cleared and the cursor put home); elsewhere, and for
// JSON, the readings follow each other. The wait between readings goes through the system's
// clock and looks at the stop request every tenth of a second.
namespace kova::stat {

inline constexpr int kExitOk = 0;
inline constexpr int kExitDriverUnavailable = 1;
inline constexpr int kExitUsage = 2;

// Clears a terminal and puts the cursor home.
inline constexpr const char *kClearScreen = "\x1b[H\x1b[2J";

// kExitDriverUnavailable when the driver could not be opened at a reading (the reading is
// still printed), kExitOk otherwise.
int runKovastat(const StatOptions &options, FigureCollector &collector, std::ostream &out,
                bool terminal, const std::atomic<bool> &stop);

}  // namespace kova::stat
