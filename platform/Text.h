#pragma once

#include <string>
#include <string_view>

// Small text helpers for names that compare without regard to case (registry keys, profile
// sections and keys). Case folding is ASCII only, as the names of this system are.
namespace kova::platform::text {

char lowerAscii(char c);
std::string toLowerAscii(std::string_view text);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
// Without blanks and tabs at both ends.
std::string_view trimBlanks(std::string_view text);

}  // namespace kova::platform::text
