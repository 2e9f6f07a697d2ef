/*
 * Runs tshark on a capture file with the BSC dissector loaded and turns its printed output into
 * rows of strings that tests can compare. tsharkFields builds the command line, runs it in a
 * temporary configuration folder, and passes each output line to split. hexOf turns raw bytes into
 * the form in which tshark prints them.
 */
#include "tests/capture/BscTshark.h"

#include <unistd.h>

#include <stdlib.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/ChildProcess.h"

namespace kova::testsupport {

namespace fs = std::filesystem;

fs::path bscDissector() {
    return fs::path(KOVA_BINARY_DIR) / "share/kova/wireshark/bsc.lua";
}

namespace {

std::vector<std::string> split(const std::string &line, char separator) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(line);
    while (std::getline(in, item, separator)) {
        out.push_back(item);
    }
    // getline yields nothing after a final separator, so the empty last column is added here:
    // "0|EOT|" gives three columns, not two. An empty line gives a row without columns.
    if (!line.empty() && line.back() == separator) {
        out.push_back("");
    }
    return out;
}

}  // namespace

TsharkRows tsharkFields(const fs::path &capture, const std::vector<std::string> &fields,
                        const std::string &filter, const std::vector<std::string> &preferences) {
    std::string folder = (fs::temp_directory_path() / "kova-tshark-XXXXXX").string();
    // mkdtemp writes the final name into folder itself, so the arguments below use the real path.
    if (::mkdtemp(folder.data()) == nullptr) {
        return TsharkRows{-1, {}, "cannot make a configuration folder for tshark"};
    }
    // env sets the variable for tshark alone and finds tshark on the PATH.
    std::vector<std::string> args{"WIRESHARK_CONFIG_DIR=" + folder,
                                  "tshark",
                                  "-X",
                                  "lua_script:" + bscDissector().string(),
                                  "-r",
                                  capture.string(),
                                  "-T",
                                  "fields",
                                  "-E",
                                  "separator=|"};
    for (const std::string &field : fields) {
        args.insert(args.end(), {"-e", field});
    }
    for (const std::string &preference : preferences) {
        args.insert(args.end(), {"-o", preference});
    }
    if (!filter.empty()) {
        args.insert(args.end(), {"-Y", filter});
    }
    RunResult result = run("/usr/bin/env", args);
    // The error code overload keeps a failed clean-up from throwing and losing the result.
    std::error_code ec;
    fs::remove_all(folder, ec);
    TsharkRows rows;
    rows.exitCode = result.exitCode;
    rows.err = result.err;
    std::istringstream out(result.out);
    std::string line;
    while (std::getline(out, line)) {
        rows.rows.push_back(split(line, '|'));
    }
    return rows;
}

std::string hexOf(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // unsigned char keeps bytes from 0x80 up from becoming negative indexes: 0xC8 gives "c8".
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

}  // namespace kova::testsupport
