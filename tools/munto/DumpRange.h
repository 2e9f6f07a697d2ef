#pragma once

#include <cstdint>

#include "tools/munto/CardAccess.h"
#include "tools/munto/Console.h"

namespace kova::munto {

enum class DumpEnd { completed, stopped };

// The pause a key press asks for: takes a key pressed by now (or within waitMs), prints "Press any
// key to continue or 'q' to stop...", waits for a key without echo and ends the line. `stopped`
// when that key is "q" or "Q", or the input has ended.
DumpEnd pauseForKey(Console &console, int waitMs = 0);

// DumpRange: the window offsets start to end inclusive, each byte read from the card, written
// to out in lines of sixteen:
//
//   "%04X  " offset, sixteen "%02X " with "- " before the ninth, three spaces, the text part
//
// A line's text part (bytes 0x20 to 0x7F as themselves, others as ".") is written when the
// next line begins and after the last byte. A range that begins inside a line starts a new
// line padded for the bytes before it; one that ends inside a line is padded to the text
// column. At each line start (an offset that is a multiple of 16) a pressed key pauses the
// dump on the console (pauseForKey), whatever out is; `stopped` tells that the user ended it
// there. A start above the end dumps nothing.
DumpEnd dumpRange(CardAccess &card, unsigned cardNumber, Console &console, TextOut &out,
                  uint16_t start, uint16_t end);

}  // namespace kova::munto
