/*
 * Runs one typed command line against a card. execute matches the line with the command table, and
 * the matched index picks the handler, which parses its own argument words and prints the usage
 * text when they do not parse. adapterType_ decides which port carries the window number.
 * currentWindow_ is the debugger's own record of the last window set, never read back from the
 * card: selectWindow and output update it, show reports it, and quit uses it to decide whether to
 * ask its question.
 */
#include "tools/munto/Debugger.h"

#include <optional>

#include "tools/munto/Format.h"
#include "tools/munto/Numbers.h"

namespace kova::munto {

namespace {

// Joining with + needs a std::string on one side, so table texts and arguments are copied into one
// first.
std::string text(std::string_view view) {
    return std::string(view);
}

// The range message of input and output spells out 0-3, and selectWindow prints 0002 and 0000 as
// literals, so those texts must change along with these constants.
constexpr uint32_t kPortCount = 4;
constexpr uint32_t kControlPort = 0;
constexpr uint32_t kPagePort = 2;

}  // namespace

// The card and the console are held by reference and must outlive the debugger. No port is touched
// here: the state starts from the class defaults, T310 and window 7.
Debugger::Debugger(CardAccess &card, Console &console, uint8_t cardNumber)
    : card_(card), console_(console), cardNumber_(cardNumber) {}

bool Debugger::execute(std::string_view line) {
    Match match = matchKeyword(line, kCommandTable, console_);
    if (match.kind == Match::Kind::invalid) {
        console_.write("Invalid command.  Type 'help' for a list of commands.\n");
    }
    // Besides invalid, this covers an empty line, which needs no answer, and a command short of
    // arguments, whose usage text matchKeyword has printed. The session goes on in each case.
    if (match.kind != Match::Kind::entry) {
        return true;
    }
    // Command counts from 1 and the match index from 0: "dump" is entry 6 of the table, so it
    // becomes 7, Command::dump. The enum and the table must therefore keep the same order.
    switch (static_cast<Command>(match.index + 1)) {
        case Command::help:
        case Command::question:
            help(match);
            break;
        case Command::enter:
            enter(match);
            break;
        case Command::show:
            show(match);
            break;
        case Command::input:
            input(match);
            break;
        case Command::output:
            output(match);
            break;
        case Command::dump:
            dump(match);
            break;
        case Command::rdump:
            rdump(match);
            break;
        case Command::window:
            window(match);
            break;
        case Command::type:
            type(match);
            break;
        case Command::quit:
            quit();
            return false;
    }
    return true;
}

void Debugger::usage(Command command) {
    console_.write("usage: " + text(kCommandTable[static_cast<size_t>(command) - 1]) + "\n");
}

void Debugger::help(const Match &match) {
    if (match.words.empty()) {
        for (std::string_view usageText : kCommandTable) {
            console_.write(text(usageText) + "\n");
        }
        console_.write(
            "\nAll commands and keywords may be abbreviated (e.g. 'show card' -> 'sh c').\n");
        console_.write("Type '{help | h | ?} <command>' to display the usage of <command>.\n");
        console_.write("For command line options, use switch '?' at the shell prompt.\n");
        return;
    }
    std::string_view argument = match.words[0].rest;
    // A command that lacks its own arguments has had its usage printed by the match already.
    Match asked = matchKeyword(argument, kCommandTable, console_);
    // "help dump" arrives here as an entry, since all arguments of dump are optional, and its
    // usage is printed now. "help enter" lacks two required arguments, so it comes back as usage
    // and must not be printed again.
    if (asked.kind == Match::Kind::entry) {
        usage(static_cast<Command>(asked.index + 1));
    } else if (asked.kind == Match::Kind::invalid) {
        // Appended front to back: a literal prepended to a temporary string is misread by
        // GCC 12 at -O3 as an overlapping copy (-Wrestrict).
        std::string line = "'";
        line += text(argument);
        line += "' is an invalid command.  Type 'help' for a list of commands.\n";
        console_.write(line);
    }
}

void Debugger::show(const Match &match) {
    // words[0] exists because the braces in the usage text count as one required argument, and
    // execute passes on only matches that have all of those.
    Match keyword = matchKeyword(match.words[0].rest, kShowKeywords, console_);
    if (keyword.kind != Match::Kind::entry) {
        usage(Command::show);
        return;
    }
    switch (keyword.index) {
        case 0:
            console_.write(
                format("Standard window is %u\nUse 'window <window_number>' to "
                       "switch the window.\n",
                       unsigned{kStandardWindow}));
            break;
        case 1:
            console_.write(format("Last set window is %u\n", unsigned{currentWindow_}));
            break;
        default:
            console_.write(format("Current card is %u\n", unsigned{cardNumber_}));
            break;
    }
}

void Debugger::type(const Match &match) {
    Match keyword = matchKeyword(match.words[0].rest, kTypeKeywords, console_);
    // An ambiguous abbreviation ends here too: "type 3" begins both 310 and 320, while "type 31"
    // selects 310.
    if (keyword.kind != Match::Kind::entry) {
        usage(Command::type);
        return;
    }
    // Only the debugger's setting changes. No port is written, and the recorded window stays as it
    // was.
    if (keyword.index == 0) {
        adapterType_ = AdapterType::t310;
        console_.write("Adapter type set to T310.\n");
    } else {
        adapterType_ = AdapterType::t320;
        console_.write("Adapter type set to T320.\n");
    }
}

void Debugger::input(const Match &match) {
    std::optional<int64_t> port = parseDecimal(match.words[0].word());
    if (!port) {
        usage(Command::input);
        return;
    }
    // Checked on the signed 64-bit value, before the cast: -1 is refused here instead of turning
    // into a huge unsigned offset.
    if (*port < 0 || *port >= kPortCount) {
        console_.write("Port range must be between 0-3.\n");
        return;
    }
    uint32_t offset = static_cast<uint32_t>(*port);
    uint8_t value = card_.readPort(cardNumber_, offset);
    console_.write(format("Port offset %04X = %02X\n", offset, unsigned{value}));
}

void Debugger::output(const Match &match) {
    std::optional<int64_t> port = parseDecimal(match.words[0].word());
    std::optional<uint32_t> value = parseHex(match.words[1].word());
    if (!port || !value) {
        usage(Command::output);
        return;
    }
    if (*port < 0 || *port >= kPortCount) {
        console_.write("Port range must be between 0-3.\n");
        return;
    }
    uint32_t offset = static_cast<uint32_t>(*port);
    // Only the low eight bits are kept, so a value of 0x1FF is written, and echoed, as FF.
    uint8_t byte = static_cast<uint8_t>(*value);
    card_.writePort(cardNumber_, offset, byte);
    console_.write(format("Set port offset %04X = %02X\n", offset, unsigned{byte}));
    // A write to the port that selects the window on this adapter type moves the window.
    if (adapterType_ == AdapterType::t310 && offset == kPagePort) {
        currentWindow_ = byte;
    } else if (adapterType_ == AdapterType::t320 && offset == kControlPort) {
        // The window sits in the upper four bits of the control port: writing 72 records window 7.
        currentWindow_ = static_cast<uint8_t>(byte >> 4);
    }
}

void Debugger::window(const Match &match) {
    std::optional<uint32_t> n = parseHex(match.words[0].word());
    if (!n) {
        usage(Command::window);
        return;
    }
    selectWindow(static_cast<uint8_t>(*n));
}

void Debugger::selectWindow(uint8_t n) {
    if (adapterType_ == AdapterType::t310) {
        card_.writePort(cardNumber_, kPagePort, n);
        console_.write(format("Set port offset 0002 = %02X\n", unsigned{n}));
    } else {
        // The T320 keeps the window in bits 4 to 7 of its control port; bit 1 is always set
        // and bit 0, the run bit, is kept as the port shows it.
        uint8_t control = card_.readPort(cardNumber_, kControlPort);
        // For window 7 with the run bit set this gives 7 * 16 + 2 + 1 = 0x73. The port has to be
        // read before the write, or the run bit would be lost.
        uint8_t value = static_cast<uint8_t>(n * 16 + 2 + (control & 0x01));
        card_.writePort(cardNumber_, kControlPort, value);
        console_.write(format("Set port offset 0000 = %02X\n", unsigned{value}));
    }
    currentWindow_ = n;
}

void Debugger::quit() {
    // A session that never moved the window, or moved it back, ends without a question.
    if (currentWindow_ == kStandardWindow) {
        return;
    }
    console_.write(
        format("Warning: You are outside the standard window (%u).\nDo you want to "
               "switch to standard window now? (y/n) ",
               unsigned{kStandardWindow}));
    std::optional<char> key;
    {
        // The scope closes before the echo is written, so key mode covers the wait alone.
        KeyScope keys(console_);
        key = console_.waitKey();
    }
    // The answer is echoed, and the line ended so that what follows starts on its own line.
    std::string echo;
    // Enter and other control characters are not echoed; the newline below is printed for them as
    // well.
    if (key && *key >= 0x20 && *key < 0x7F) {
        echo += *key;
    }
    console_.write(echo + "\n");
    // Any other key, and the end of input, counts as no and leaves the window where it is.
    if (key && (*key == 'y' || *key == 'Y')) {
        selectWindow(kStandardWindow);
    }
}

}  // namespace kova::munto
