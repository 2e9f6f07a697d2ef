#pragma once

#include <atomic>

// Ending on request. SIGINT, SIGTERM and SIGHUP do not end a tool on the spot: they ask it to
// stop, so that it finishes what it is doing with a card, deregisters what it registered and
// cleans the library up before it exits. A program without an event loop looks at the flag
// between its steps; an event loop watches the wake-up descriptor, which turns readable when
// a stop signal arrives.
namespace kova::platform {

// Installs the handlers of the three signals; further calls do nothing. A signal that the
// process was started with ignored stays ignored, as a program started in the background or
// under nohup expects.
void installStopSignals();

// Set by the first stop signal and never cleared.
const std::atomic<bool> &stopRequested();

// The number of the latest stop signal that arrived; 0 before any.
int stopSignal();

// The read end of a pipe to which each stop signal writes one byte: readable once a stop
// signal arrived. Non-blocking; the reader drains it, stopRequested() stays set. -1 before
// installStopSignals().
int stopSignalDescriptor();

// Reads every waiting byte of the wake-up descriptor, so that it waits for the next signal.
void drainStopSignalDescriptor();

}  // namespace kova::platform
