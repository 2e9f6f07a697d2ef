#pragma once

#include <span>
#include <string>

#include "tools/munto/CardAccess.h"
#include "tools/munto/Console.h"

namespace kova::munto {

// Exit codes of the program. The negative ones reach the shell as 255 and 254.
inline constexpr int kExitOk = 0;
inline constexpr int kExitNoDriver = -1;
inline constexpr int kExitNotRegistered = -2;

// The whole program: the banner, the command-line arguments (without the program's name),
// set-up and registration of the card, the command loop until `quit` or the end of input,
// deregistration and cleanup. Returns the exit code.
//
// Arguments: "--help" or "--version" anywhere among them prints help or the version and ends
// at once, before anything else. Otherwise a single argument is the card number (or, when it
// begins with "?" or has "?" as its second character, asks for the usage text); with two or
// more arguments all are ignored and card 0 is used.
int runMunto(std::span<const std::string> args, CardAccess &card, Console &console);

}  // namespace kova::munto
