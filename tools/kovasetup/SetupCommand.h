#pragma once

#include <ostream>

// kovasetup: what the configurator writes for the cards, from a command line (scripts,
// installation, machines without a window system).
//
//   kovasetup register
//   kovasetup directories [--default-directory DIR] [--code-310 FILE] [--test-code-310 FILE]
//                         [--code-440 FILE] [--timeout SECONDS]
//   kovasetup isa CARD [--io-port P] [--window-segment S] [--window-offset O]
//                      [--set NAME=VALUE ...] [--reset] [--take-over]
//   kovasetup t440 CARD --bus B --slot S [--cpu A|B] [--set NAME=VALUE ...] [--reset]
//                       [--take-over]
//   kovasetup show CARD
//
// register registers the driver service KOVA as the configurator does at start-up. isa and
// t440 write the card's values as the two editions do on save (ISA defaults: port 0x360,
// segment 0xD000, offset 0x0000), give a card without a configuration file name a new one in
// the default directory, and save its 48-byte configuration file: the card's existing record
// (or the default record with --reset, or when there is none) with the --set changes, after
// the configurator's check. The configurator's message boxes are written as one line each on
// standard error.
//
// Exit status: 0 done; 1 refused (the reason on standard error); 2 a malformed command line.
namespace kova::kovasetup {

int run(int argc, const char *const *argv, std::ostream &out, std::ostream &err);

}  // namespace kova::kovasetup
