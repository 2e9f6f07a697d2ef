#pragma once

#include <string>

namespace kova::vexa {

// printf-style formatting into a string, for the debugger and trace lines whose formats are
// fixed texts.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kova::vexa
