#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tools/kovasetup/SetupCommand.h"

// kovasetup's command line run in-process, as main runs it, with its outputs captured.
namespace kova::kovasetup {

struct Command {
    int exitCode;
    std::string out;
    std::string err;
};

inline Command kovasetup(std::vector<std::string> args) {
    args.insert(args.begin(), "kovasetup");
    std::vector<const char *> argv;
    for (const std::string &arg : args) {
        argv.push_back(arg.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    const int code = run(static_cast<int>(argv.size()), argv.data(), out, err);
    return {code, out.str(), err.str()};
}

}  // namespace kova::kovasetup
