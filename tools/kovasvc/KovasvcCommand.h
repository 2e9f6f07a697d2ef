#pragma once

#include <ostream>

// kovasvc: the service manager by hand.
//
//   kovasvc install NAME [--type N] [--start N] [--error-control N] [--image-path P]
//   kovasvc remove NAME
//   kovasvc start NAME [--timeout MS]
//   kovasvc stop NAME [--timeout MS]
//   kovasvc query NAME
//   kovasvc boot [--timeout MS]
//
// install defaults to type 1 (kernel driver), start 2 (automatic), error control 1 (normal)
// and no ImagePath. Each command that succeeds prints one line "NAME: what happened" on
// standard output; query prints "NAME: running" or "NAME: stopped". boot starts every
// service whose Start is 2 and that is not running, prints "NAME: started" for each, and
// reports each one that fails on standard error, going on with the next.
//
// Exit status: 0 done; 1 the service manager refused (the message on standard error ends
// with "(error N)", the Windows error number; for boot, when any service failed); 2 a
// malformed command line.
namespace kova::kovasvc {

int run(int argc, const char *const *argv, std::ostream &out, std::ostream &err);

}  // namespace kova::kovasvc
