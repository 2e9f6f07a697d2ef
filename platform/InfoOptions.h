#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace kova::platform {

// --help and --version, which every program answers when either stands as a whole argument
// anywhere on its command line (the first one found wins): --help through printHelp,
// --version as "NAME VERSION". The exit status 0 when one was answered; nothing otherwise.
std::optional<int> answerInfoOptions(int argc, char **argv, std::string_view programName,
                                     const std::function<void()> &printHelp);

}  // namespace kova::platform
