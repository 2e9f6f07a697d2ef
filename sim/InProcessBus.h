#pragma once

#include <memory>

#include "hw/Bus.h"
#include "sim/Machine.h"

namespace kova::sim {

// A bus client of a machine that runs inside the calling process: the same shared-memory
// path as a client of kovasim, with every side effect served by direct calls instead of
// messages. After each memory access the machine's processors see the doorbells and run
// what is due, so a test drives the machine with its ManualClock and plain bus accesses.
// Each bus is its own client for resource claims and releases them when it goes away. The
// machine must outlive the bus.
std::unique_ptr<hw::Bus> makeInProcessBus(Machine &machine);

}  // namespace kova::sim
