/*
 * Prints a range of card bytes as hex lines, holding each line's text part back in a string until
 * the line ends. The dump goes to out but the pause prompt to the console, so a dump file never
 * contains the prompt. Key mode is held for the whole dump.
 */
#include "tools/munto/DumpRange.h"

#include <string>

#include "tools/munto/Format.h"

namespace kova::munto {

namespace {

constexpr unsigned kLineBytes = 16;
// The ninth byte of a line has "- " before it.
constexpr unsigned kSeparatorColumn = 8;

char textCharacter(uint8_t byte) {
    return (byte >= 0x20 && byte <= 0x7F) ? static_cast<char>(byte) : '.';
}

// The room of one byte that is not shown, with the separator's room where it falls.
void padColumn(TextOut &out, unsigned column) {
    out.write(column == kSeparatorColumn ? "     " : "   ");
}

void endLine(TextOut &out, const std::string &text) {
    out.write("   " + text + "\n");
}

}  // namespace

DumpEnd pauseForKey(Console &console, int waitMs) {
    if (!console.takeKey(waitMs)) {
        return DumpEnd::completed;
    }
    console.write("Press any key to continue or 'q' to stop...");
    std::optional<char> key = console.waitKey();
    console.write("\n");
    return (!key || *key == 'q' || *key == 'Q') ? DumpEnd::stopped : DumpEnd::completed;
}

DumpEnd dumpRange(CardAccess &card, unsigned cardNumber, Console &console, TextOut &out,
                  uint16_t start, uint16_t end) {
    if (start > end) {
        return DumpEnd::completed;
    }
    KeyScope keys(console);
    std::string text;
    // Counted in 32 bits: with an end of 0xFFFF a 16-bit offset would wrap to 0 and the loop would
    // never finish.
    for (uint32_t offset = start; offset <= end; ++offset) {
        unsigned column = offset % kLineBytes;
        if (column == 0) {
            // The previous line is completed before the pause, so stopping leaves no line without
            // its text part.
            endLine(out, text);
            text.clear();
            if (pauseForKey(console) == DumpEnd::stopped) {
                return DumpEnd::stopped;
            }
            out.write(format("%04X  ", offset));
        } else if (offset == start) {
            // A start of 0x25 prints 0020, pads five columns and puts five spaces in the text
            // part, keeping both parts aligned.
            out.write(format("\n%04X  ", offset - column));
            for (unsigned before = 0; before < column; ++before) {
                padColumn(out, before);
            }
            text.assign(column, ' ');
        }
        uint8_t byte = card.readByte(cardNumber, offset);
        out.write(format(column == kSeparatorColumn ? "- %02X " : "%02X ", byte));
        text += textCharacter(byte);
    }
    // An end of 0x27 pads columns 8 to 15; an end of 0x2F pads none.
    for (unsigned after = end % kLineBytes + 1; after < kLineBytes; ++after) {
        padColumn(out, after);
    }
    endLine(out, text);
    return DumpEnd::completed;
}

}  // namespace kova::munto
