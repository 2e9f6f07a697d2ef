#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The card number a tool's command line names: "-N".
namespace kova::cardselect {

// The command line as the tools see it: the arguments after the program name joined by one
// blank.
std::string commandLineOf(int argc, char **argv);

// Reads a decimal number from text at pos as the tools read card numbers: leading blanks
// skipped, an optional sign, then digits up to the first non-digit. No digits read as 0. A
// number beyond the 32-bit range is held at its limit, so that it can never wrap into a valid
// card number.
int32_t readDecimal(std::string_view text, std::size_t pos);

// The card the command line gives: the number after its first "-", when it is 0 to 15.
// Nothing for a negative or larger number, or a command line without "-".
std::optional<uint8_t> commandLineCard(std::string_view commandLine);

}  // namespace kova::cardselect
