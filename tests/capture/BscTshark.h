#pragma once

#include <filesystem>
#include <string>
#include <vector>

// tshark with the project's BSC dissector, for tests that read line captures as an analyser
// does.
namespace kova::testsupport {

// The dissector as the build lays it out (share/kova/wireshark/bsc.lua in the build tree).
std::filesystem::path bscDissector();

struct TsharkRows {
    int exitCode = -1;
    std::vector<std::vector<std::string>> rows;  // one a record, one column a field
    std::string err;
};

// Runs tshark over a capture with the dissector and prints the fields, a record a row; a
// display filter keeps only the matching records; each preference ("bsc.code:ASCII") is set
// with -o. tshark runs with a private configuration folder, so no profile of the user changes
// what it prints.
TsharkRows tsharkFields(const std::filesystem::path &capture,
                        const std::vector<std::string> &fields, const std::string &filter = {},
                        const std::vector<std::string> &preferences = {});

// "48454C" for the bytes "HEL", as tshark prints a bytes field.
std::string hexOf(const std::string &bytes);

}  // namespace kova::testsupport
