#pragma once

#include "tools/trevan/Edition.h"

namespace kova::trevan {

// The configurator with its window; the exit status (1 when the start ended the program).
int runWindowed(const Edition &edition, int argc, char **argv);

}  // namespace kova::trevan
