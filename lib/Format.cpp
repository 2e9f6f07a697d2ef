/*
 * Builds a printf-style string in two passes, measuring and then writing; a failed or empty format
 * gives an empty string.
 */
#include "lib/Format.h"

#include <cstdarg>
#include <cstdio>

namespace kova::vexa {

std::string format(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), fmt, again);
        text.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return text;
}

}  // namespace kova::vexa
