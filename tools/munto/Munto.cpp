/*
 * Runs one debugger session from start to finish. Requests for help, version or usage are answered
 * before the card is touched; after that the driver is set up, the card registered, and a Debugger
 * is fed one console line at a time. Registration needs a successful setup and is undone before
 * cleanup, and a failed step releases just what the earlier steps obtained. The same card number
 * goes to registration, the Debugger and deregistration.
 */
#include "tools/munto/Munto.h"

#include <algorithm>

#include "kova/Version.h"
#include "tools/munto/Debugger.h"
#include "tools/munto/Format.h"
#include "tools/munto/Numbers.h"

namespace kova::munto {

namespace {

constexpr const char *kBanner = "MUNTO - BSCV2 for NT Console Debugger v1.00 (T310*)\n\n";
constexpr const char *kUsage = "Usage: MUNTO [<card_number>]\nDefaults: <card_number> = 0\n";

// The size checks keep both indexes inside the string, so an empty argument is no request. "?",
// "/?" and "-?" are requests, while "12?" is not and goes on to be read as card 12.
bool asksForUsage(const std::string &argument) {
    return (!argument.empty() && argument[0] == '?') || (argument.size() > 1 && argument[1] == '?');
}

bool hasArgument(std::span<const std::string> args, const char *wanted) {
    return std::find(args.begin(), args.end(), wanted) != args.end();
}

// The command loop: prompt, read a line, run it, until quit or the end of input.
void commandLoop(Debugger &debugger, Console &console) {
    for (;;) {
        console.write("munto> ");
        InputLine line = console.readLine(kMaxLineLength);
        switch (line.kind) {
            case InputLine::Kind::end:
                // Ended as by `quit`; there is no input left to answer the window question.
                console.write("\n");
                return;
            // An overlong line is dropped whole instead of being cut, so a shortened command
            // cannot run by mistake. The loop then prompts again.
            case InputLine::Kind::tooLong:
                console.write(
                    format("Line too long: at most %zu characters. Ignored.\n", kMaxLineLength));
                break;
            case InputLine::Kind::line:
                // False ends the session; the caller then deregisters the card.
                if (!debugger.execute(line.text)) {
                    return;
                }
                break;
        }
    }
}

}  // namespace

int runMunto(std::span<const std::string> args, CardAccess &card, Console &console) {
    if (hasArgument(args, "--help")) {
        console.write(kBanner);
        console.write(kUsage);
        console.write(
            "       munto --help | --version\n"
            "\nReads and writes an ISA card's memory (the 8192-byte window) and I/O ports.\n"
            "Type 'help' at the munto> prompt for the commands. With input from a pipe or a\n"
            "file, munto runs the lines as commands and ends at the end of the input.\n");
        return kExitOk;
    }
    if (hasArgument(args, "--version")) {
        console.write(format("munto %s\n", kova::kVersion));
        return kExitOk;
    }

    console.write(kBanner);
    uint8_t cardNumber = 0;
    if (args.size() == 1) {
        if (asksForUsage(args[0])) {
            console.write(kUsage);
            return kExitOk;
        }
        // The number wraps, so "260" selects card 4.
        cardNumber = cardNumberArgument(args[0]);
    }

    if (card.setup() == 0) {
        console.write("Could not access KOVA driver. Service may not be started.\n");
        return kExitNoDriver;
    }
    // Zero means failure. 1 means the card is registered but also in use elsewhere, which gives a
    // warning and lets the session continue.
    int registered = card.registerCard(cardNumber);
    if (registered == 0) {
        console.write(format("Could not register card %u for use!\n", unsigned{cardNumber}));
        // Setup has succeeded by now and must be undone, but there is no registration to give
        // back.
        card.cleanup();
        return kExitNotRegistered;
    }
    console.write(format("Card %u registered for use.\n", unsigned{cardNumber}));
    if (registered == 1) {
        console.write(
            "WARNING: An application is already using this card!\nIt is highly recommended "
            "that it be closed first.\n");
    }
    console.write("It is advisable that Ctrl-C not be used to exit. Use 'Quit' instead.\n\n");
    console.write("Adapter type currently set to T310.\n");

    Debugger debugger(card, console, cardNumber);
    commandLoop(debugger, console);

    card.deregisterCard(cardNumber);
    card.cleanup();
    return kExitOk;
}

}  // namespace kova::munto
