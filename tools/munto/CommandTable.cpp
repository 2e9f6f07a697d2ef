/*
 * Finds which entry of a command table a typed line means and splits off its arguments.
 * matchKeyword compares the first word with the table through begins, cuts the rest with
 * splitWords, and holds the number of words against requiredArguments, which counts them in the
 * entry's own usage text. An entry thus serves as keyword, usage message and argument rule at
 * once.
 */
#include "tools/munto/CommandTable.h"

#include "tools/munto/Format.h"

namespace kova::munto {

namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the typed word begins the entry's first word.
bool begins(std::string_view word, std::string_view entry) {
    std::string_view first = entry.substr(0, entry.find(' '));
    if (word.size() > first.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        // Only the typed letter is lowered, so the first words of a table must be in lower case to
        // match.
        if (lower(word[i]) != first[i]) {
            return false;
        }
    }
    return true;
}

std::vector<Word> splitWords(std::string_view rest) {
    std::vector<Word> words;
    size_t at = 0;
    while (words.size() < kMaxWords) {
        at = rest.find_first_not_of(' ', at);
        if (at == std::string_view::npos) {
            break;
        }
        // A Word starts at its own first character but runs to the end of the line: " 10 ff" gives
        // "10 ff" and then "ff".
        words.push_back(Word{rest.substr(at)});
        at = rest.find(' ', at);
        if (at == std::string_view::npos) {
            break;
        }
    }
    return words;
}

}  // namespace

// Counts the arguments before the first optional one. A group in <> or {} counts once even with
// spaces inside: "fill {byte | word} <n> [count]" gives 2. A group that is not closed is counted
// and ends the search.
size_t requiredArguments(std::string_view usage) {
    size_t at = usage.find(' ');
    size_t count = 0;
    while (at != std::string_view::npos && at < usage.size()) {
        at = usage.find_first_not_of(' ', at);
        if (at == std::string_view::npos || usage[at] == '[') {
            break;
        }
        ++count;
        char open = usage[at];
        if (open == '<' || open == '{') {
            size_t close = usage.find(open == '<' ? '>' : '}', at);
            at = close == std::string_view::npos ? close : usage.find(' ', close);
        } else {
            at = usage.find(' ', at);
        }
    }
    return count;
}

Match matchKeyword(std::string_view text, std::span<const std::string_view> table, TextOut &out) {
    Match match;
    if (text.empty() || text[0] == ' ') {
        return match;
    }
    size_t space = text.find(' ');
    std::string_view word = text.substr(0, space);
    size_t found = 0;
    size_t matches = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        if (begins(word, table[i])) {
            found = i;
            ++matches;
        }
    }
    // A word typed in full gets no preference: with both read and readport in a table, read would
    // match twice and be invalid.
    if (matches != 1) {
        match.kind = Match::Kind::invalid;
        return match;
    }
    match.index = found;
    if (space != std::string_view::npos) {
        match.words = splitWords(text.substr(space));
    }
    // splitWords stops at kMaxWords, so an entry that requires more than that would end here for
    // every line.
    if (match.words.size() < requiredArguments(table[found])) {
        out.write(
            format("usage: %.*s\n", static_cast<int>(table[found].size()), table[found].data()));
        match.kind = Match::Kind::usage;
        match.words.clear();
        return match;
    }
    match.kind = Match::Kind::entry;
    return match;
}

}  // namespace kova::munto
