#pragma once

#include <string>

#include "tools/galvor/Edition.h"

namespace kova::galvor {

// The loader with its windows: the main window in interactive mode, the AUTOLOAD dialog in
// automated mode. Returns the exit status.
int runWindowed(const Edition &edition, const std::string &commandLine, int argc, char **argv);

}  // namespace kova::galvor
