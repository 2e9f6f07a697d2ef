#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "tools/munto/Console.h"

namespace kova::munto {

// The commands, numbered by their place in the command table.
enum class Command {
    help = 1,
    question,
    enter,
    show,
    input,
    output,
    dump,
    rdump,
    window,
    type,
    quit,
};

// The command table: each text is both the command's usage text and the word matched.
inline constexpr std::array<std::string_view, 11> kCommandTable = {
    "help",
    "?",
    "enter <start-address> <data-byte> [up to 28 more data bytes...]",
    "show {standard_window | window | card}",
    "input <port-offset>",
    "output <port-offset> <value>",
    "dump [<start-address> [<end-address> [<append-filename>]]]",
    "rdump <start-address> <end-address>",
    "window <new-window-number>",
    "type {310 | 320}",
    "quit",
};

// The keywords of `show` and of `type`, in this order.
inline constexpr std::array<std::string_view, 3> kShowKeywords = {"standard_window", "window",
                                                                  "card"};
inline constexpr std::array<std::string_view, 2> kTypeKeywords = {"310", "320"};

// At most this many argument words are taken from a line; further words are ignored.
inline constexpr size_t kMaxWords = 30;

// An argument word, read where it stands in the line: `rest` runs from the word's first
// character to the end of the line (a file name or a quoted word uses it whole), `word()`
// only to the next space.
struct Word {
    std::string_view rest;
    std::string_view word() const { return rest.substr(0, rest.find(' ')); }
};

// What matching a text against a table gave.
struct Match {
    enum class Kind {
        none,     // empty text or one that begins with a space: nothing to do
        invalid,  // no entry, or more than one, begins with the word
        usage,    // the entry matched but lacks arguments; its usage text has been printed
        entry,    // the entry at `index` (0-based) with its argument words
    };
    Kind kind = Kind::none;
    size_t index = 0;
    std::vector<Word> words;
};

// The number of arguments an entry requires, read from its usage text: after the first word,
// each token that starts after a space counts one, a group in angle brackets or braces
// counting as one whatever it holds; counting stops at the first "[" outside a group.
size_t requiredArguments(std::string_view usage);

// MatchKeyword: the first word of text (up to a space) selects the one entry it begins,
// letter case aside, and must not be longer than the entry's first word. The rest of the
// text gives the argument words; with fewer than the entry requires, "usage: %s\n" is
// printed to out and the result is `usage`.
Match matchKeyword(std::string_view text, std::span<const std::string_view> table, TextOut &out);

}  // namespace kova::munto
