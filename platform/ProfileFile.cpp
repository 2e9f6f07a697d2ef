/*
 * Holds an INI file as its plain lines and scans them afresh for each lookup, so there is no index
 * to keep in step with edits. parse() splits the text and notes the line ending and whether the
 * last line had one; serialize() puts both back. Lookups and edits find their place through
 * findSection() and then findKey(), and an edit touches only the lines it concerns, so comments
 * and order survive.
 */
#include "platform/ProfileFile.h"

#include "platform/Text.h"

namespace kova::platform::profile {

namespace {

using text::equalsIgnoreCase;
using text::trimBlanks;

// The name of a "[section]" line, or nothing for any other line.
std::optional<std::string_view> sectionName(std::string_view line) {
    std::string_view trimmed = trimBlanks(line);
    if (trimmed.empty() || trimmed.front() != '[') {
        return std::nullopt;
    }
    size_t close = trimmed.find(']');
    // For "[abc]" the bracket is at 4 and the name is 3 long; text after the bracket is ignored.
    // Without a bracket npos serves as the length, so "[abc" also gives abc.
    std::string_view name = trimmed.substr(1, close == std::string_view::npos ? close : close - 1);
    return trimBlanks(name);
}

// Both views point into the line they were taken from and are valid only while that line is
// unchanged.
struct KeyLine {
    std::string_view key;
    std::string_view value;
};

// A "key=value" line; comments and lines without '=' are not keys.
std::optional<KeyLine> keyLine(std::string_view line) {
    std::string_view trimmed = trimBlanks(line);
    if (trimmed.empty() || trimmed.front() == ';') {
        return std::nullopt;
    }
    // The first '=' splits the line: "a=b=c" is key a with value b=c.
    size_t eq = trimmed.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    return KeyLine{trimBlanks(trimmed.substr(0, eq)), trimBlanks(trimmed.substr(eq + 1))};
}

std::string_view unquote(std::string_view value) {
    // The size check keeps a lone quote, which is both the first and the last character, as it
    // stands. Only one pair is removed.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

ProfileFile ProfileFile::parse(std::string_view content) {
    ProfileFile file;
    file.endsWithNewline_ = content.empty() || content.back() == '\n';
    // The first line break decides the ending that serialize() writes for the whole file.
    size_t firstBreak = content.find('\n');
    if (firstBreak != std::string_view::npos && firstBreak > 0 && content[firstBreak - 1] == '\r') {
        file.newline_ = "\r\n";
    }
    while (!content.empty()) {
        size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        file.lines_.emplace_back(line);
        // A final line break adds no empty line: "a\nb\n" and "a\nb" both give two lines, and
        // endsWithNewline_ alone tells them apart.
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    }
    return file;
}

std::string ProfileFile::serialize() const {
    std::string out;
    for (size_t i = 0; i < lines_.size(); ++i) {
        out += lines_[i];
        if (i + 1 < lines_.size() || endsWithNewline_) {
            out += newline_;
        }
    }
    return out;
}

std::optional<ProfileFile::SectionSpan> ProfileFile::findSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        auto name = sectionName(lines_[i]);
        if (name && equalsIgnoreCase(*name, trimBlanks(section))) {
            // The section runs to the next header or the end of the file. For the lines [a], x=1,
            // [b], section a has header 0 and end 2. A later section of the same name is not
            // searched.
            size_t end = i + 1;
            while (end < lines_.size() && !sectionName(lines_[end])) {
                ++end;
            }
            return SectionSpan{i, end};
        }
    }
    return std::nullopt;
}

std::optional<size_t> ProfileFile::findKey(const SectionSpan &span, std::string_view key) const {
    for (size_t i = span.header + 1; i < span.end; ++i) {
        auto entry = keyLine(lines_[i]);
        if (entry && equalsIgnoreCase(entry->key, trimBlanks(key))) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::string> ProfileFile::get(std::string_view section, std::string_view key) const {
    auto span = findSection(section);
    if (!span) {
        return std::nullopt;
    }
    auto index = findKey(*span, key);
    if (!index) {
        return std::nullopt;
    }
    // keyLine() cannot come back empty here, because findKey() returns only lines it has already
    // accepted as keys.
    return std::string(unquote(keyLine(lines_[*index])->value));
}

void ProfileFile::set(std::string_view section, std::string_view key, std::string_view value) {
    std::string keyName(trimBlanks(key));
    auto span = findSection(section);
    if (!span) {
        // Separates the new section from the text above with one blank line, unless the file is
        // empty or already ends in a blank line.
        if (!lines_.empty() && !trimBlanks(lines_.back()).empty()) {
            lines_.emplace_back();
        }
        // Appended front to back: a literal prepended to a temporary string inserts at
        // offset 0, which GCC 12 at -O3 misreads as an overlapping copy (-Wrestrict).
        std::string header = "[";
        header += trimBlanks(section);
        header += "]";
        lines_.push_back(std::move(header));
        lines_.push_back(keyName + "=" + std::string(value));
        endsWithNewline_ = true;
        return;
    }
    if (auto index = findKey(*span, key)) {
        // The key keeps the spelling it has in the file.
        std::string_view existing = keyLine(lines_[*index])->key;
        // The right side is built in full before the assignment, so existing, a view into the line
        // being replaced, is still valid while it is read.
        lines_[*index] = std::string(existing) + "=" + std::string(value);
        return;
    }
    // A new key goes after the section's last key, so blank lines and comments that
    // separate it from the next section stay where they are.
    size_t insertAt = span->header + 1;
    // For [a], x=1, a blank line and [b], insertAt becomes 2 and the new key lands above the blank
    // line. A section without keys gets it directly under its header.
    for (size_t i = span->header + 1; i < span->end; ++i) {
        if (keyLine(lines_[i])) {
            insertAt = i + 1;
        }
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), keyName + "=" + std::string(value));
    // The insert has already made lines_ one longer, so this holds when the new line is the last
    // one, which then gets a line ending.
    if (insertAt == lines_.size() - 1) {
        endsWithNewline_ = true;
    }
}

void ProfileFile::erase(std::string_view section, std::string_view key) {
    auto span = findSection(section);
    if (!span) {
        return;
    }
    if (auto index = findKey(*span, key)) {
        // Removes only the first match; a second line with the same key stays and is what get()
        // finds from then on.
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*index));
    }
}

void ProfileFile::eraseSection(std::string_view section) {
    if (auto span = findSection(section)) {
        // Everything up to the next header goes, including comments and blank lines that stand
        // just above it.
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(span->header),
                     lines_.begin() + static_cast<std::ptrdiff_t>(span->end));
    }
}

}  // namespace kova::platform::profile
