#pragma once

#include <string_view>

namespace kova::platform {

// The debugger output of the library and the driver. With KOVA_DEBUG set, each line of text
// is written prefixed "kova-debug: " to standard error (KOVA_DEBUG "1", "stderr" or empty)
// or appended to the file KOVA_DEBUG names; otherwise the text is dropped. A trailing
// newline ends the last line; text without one is still written as a whole line.
void debugOutput(std::string_view text);

// True when debugOutput() writes anything: a caller on a hot path asks before it formats.
bool debugOutputWanted();

}  // namespace kova::platform
