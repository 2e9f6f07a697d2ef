#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

namespace kova::sim {

// A small INI reader that keeps the line of everything it reads, so that each complaint
// about a machine file can name the place. Sections are "[name]", entries "key = value";
// ';' or '#' start a comment at the start of a line or after a blank. Names keep their
// spelling; the caller decides how to compare them.
struct IniEntry {
    std::string key;
    std::string value;
    int line = 0;
};

struct IniSection {
    std::string name;
    int line = 0;
    std::vector<IniEntry> entries;
};

// Fails with "FILE:LINE: reason" on a line that is neither a section, an entry, a comment
// nor blank, and on an entry before the first section.
platform::Result<std::vector<IniSection>> readIni(std::string_view text,
                                                  const std::string &fileName);

}  // namespace kova::sim
