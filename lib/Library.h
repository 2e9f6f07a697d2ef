#pragma once

#include <cstdint>
#include <memory>

#include "lib/CardAccess.h"
#include "lib/DirectMode.h"
#include "lib/DriverMode.h"
#include "lib/LibraryMutex.h"

namespace kova::vexa {

// The library's per-process state, made by "library load": the timeout from kova.ini, the
// two named mutexes, and the mode the platform identifier chooses.
struct Library {
    uint32_t timeoutMs = 10000;  // both mutex waits and the firmware's answer
    LibraryMutex controlMutex{kControlMutexName};
    LibraryMutex cardOperationMutex{kCardOperationMutexName};
    std::unique_ptr<CardAccess> access;
};

// The loaded library. The load runs once per process, lazily, when the first exported call
// begins, so a program can still choose the mode (KOVA_DIRECT) and the root in its main. It
// clears the trace state, reads [VEXA] KOVA_timeout_in_seconds, opens the two mutexes, and
// makes driver mode or, with platform identifier 1, direct mode (scanning kova.ini).
Library &library();

// How a load reaches the driver and the bus; empty entries take the real ones.
struct LoadOptions {
    DriverOpener openDriver;
    BusOpener openBus;
};

// Forgets the loaded state (the driver handle is closed) so that the next call loads the
// library again, as a new process would, with these ways to the driver and the bus. For
// tests and benchmarks that stand in for several processes or fake the driver.
void reloadLibrary(LoadOptions options = {});

}  // namespace kova::vexa
