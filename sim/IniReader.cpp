/*
 * Turns INI text into sections in file order, in a single pass over its lines. Each line loses its
 * comment, then its outer blanks, and what is left is a section header, an entry for the latest
 * section, or nothing. The first bad line ends the reading with an error, and the sections read so
 * far are dropped.
 */
#include "sim/IniReader.h"

#include "platform/Text.h"

namespace kova::sim {

namespace {

// Carriage returns count as blanks, so files with CRLF line ends read the same.
std::string_view trim(std::string_view text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Cuts a comment that starts after a blank (so "0x3F8;x" stays a value and is refused later).
std::string_view stripComment(std::string_view text) {
    // In "a = 1 ;x" the semicolon follows a blank, so "a = 1 " remains; in "a = 1;x" it follows a
    // digit and stays.
    for (size_t i = 0; i < text.size(); ++i) {
        if ((text[i] == ';' || text[i] == '#') &&
            (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t')) {
            return text.substr(0, i);
        }
    }
    return text;
}

platform::Error complaint(const std::string &fileName, int line, const std::string &reason) {
    return platform::Error{platform::winerror::kInvalidData,
                           fileName + ":" + std::to_string(line) + ": " + reason};
}

}  // namespace

platform::Result<std::vector<IniSection>> readIni(std::string_view text,
                                                  const std::string &fileName) {
    std::vector<IniSection> sections;
    int lineNumber = 0;
    size_t start = 0;
    // An empty text still makes one pass, as a single blank line, and yields no sections.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        ++lineNumber;
        std::string_view line = trim(stripComment(text.substr(start, end - start)));
        start = end + 1;
        if (line.empty()) {
            if (end == text.size()) {
                break;
            }
            continue;
        }
        if (line.front() == '[') {
            // The size check refuses "[]", and also a lone "[".
            if (line.back() != ']' || line.size() < 3) {
                return complaint(fileName, lineNumber, "a section header must be \"[name]\"");
            }
            // A repeated name opens a second section; nothing is merged here, and the line numbers
            // let the caller report it.
            sections.push_back(
                IniSection{std::string(trim(line.substr(1, line.size() - 2))), lineNumber, {}});
        } else {
            // Only the first '=' splits, so "a=b=c" gives key "a" and value "b=c"; an empty value
            // is accepted.
            size_t equals = line.find('=');
            if (equals == std::string_view::npos) {
                return complaint(fileName, lineNumber,
                                 "expected \"key = value\" or \"[section]\", found \"" +
                                     platform::text::shortened(line) + "\"");
            }
            std::string key(trim(line.substr(0, equals)));
            if (key.empty()) {
                return complaint(fileName, lineNumber, "an entry without a key");
            }
            if (sections.empty()) {
                return complaint(fileName, lineNumber,
                                 "entry \"" + platform::text::shortened(key) +
                                     "\" before the first section");
            }
            sections.back().entries.push_back(
                IniEntry{key, std::string(trim(line.substr(equals + 1))), lineNumber});
        }
        if (end == text.size()) {
            break;
        }
    }
    return sections;
}

}  // namespace kova::sim
