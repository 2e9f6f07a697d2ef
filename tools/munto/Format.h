#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace kova::munto {

// printf-style formatting into a string, for the debugger's fixed message formats.
[[gnu::format(printf, 1, 2)]] inline std::string format(const char *pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) {
        std::vsnprintf(text.data(), text.size() + 1, pattern, args);
    }
    va_end(args);
    return text;
}

}  // namespace kova::munto
