#pragma once

#include <string>

#include "tests/support/RunningSystem.h"
#include "tests/support/TempRoot.h"

namespace kova::testsupport {

// Two T380 cards joined by a line: "a" at port 0x360 with its window at 0xD0000, "b" at 0x280
// with its window at 0xCA000.
extern const char *const kLinkedT380Pair;

// Configures the pair as cards 0 and 1 with kovasetup (default directory ROOT/cfg, the 440
// image from firmwareDir, the library's time-out in seconds unless it is 0), starts kovad and
// loads both cards with galvor380 without a window. Returns what failed; empty on success.
std::string startLinkedPair(const TempRoot &root, RunningSystem &system,
                            const std::string &firmwareDir, unsigned timeoutSeconds = 2);

}  // namespace kova::testsupport
