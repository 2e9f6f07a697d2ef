#pragma once

#include <functional>

namespace kova::driver {

struct DaemonOptions {
    bool detach = false;
};

// Runs kovad: opens the hardware bus, starts the driver on the device socket
// run/kova/kova, serves until SIGTERM or SIGINT, then unloads. Returns the exit status.
int runDaemon(const DaemonOptions &options);

}  // namespace kova::driver
