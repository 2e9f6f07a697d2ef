#pragma once

#include <ostream>

// kovasetup: what the configurator writes for the cards, from a command line (scripts,
// installation, machines without a window system).
//
//   kovasetup register
//   kovasetup directories [--default-directory DIR] [--code-310 FILE] [--test-code-310 FILE]
//                         [--code-440 FILE] [--timeout SECONDS]
//   kovasetup isa CARD [--io-port P] [--window-segment S] [--window-offset O]
//                      [--set NAME=VALUE ...] [--reset] [--take-over] [--config-file FILE]
//   kovasetup t440 CARD [--bus B] [--slot S] [--cpu A|B] [--set NAME=VALUE ...] [--reset]
//                       [--take-over] [--config-file FILE]
//   kovasetup show CARD
//
// register registers the driver service KOVA as the configurator does at start-up. isa and
// t440 write the card's values as the two editions do on save. A hardware option left out
// keeps the card's stored value; only a card new to the edition gets the defaults (ISA: port
// 0x360, segment 0xD000, offset 0x0000; T440: CPU A, and the bus and slot must be given). The
// card's configuration file is --config-file when given, else its kova.ini entry when that
// names a usable file, else a new name in the default directory; the entry always holds the
// file's absolute name. The 48-byte file holds the card's existing record (or the default
// record with --reset, or when there is none) with the --set changes, after the
// configurator's check. Everything is checked before anything is written, and a write that
// fails undoes the ones before it. The configurator's message boxes are written as one line
// each on standard error.
//
// Exit status: 0 done; 1 refused (the reason on standard error); 2 a malformed command line.
namespace kova::kovasetup {

int run(int argc, const char *const *argv, std::ostream &out, std::ostream &err);

}  // namespace kova::kovasetup
