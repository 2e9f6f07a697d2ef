#pragma once

// The service program around the card scan: the hardware bus, the device socket
// run/kova/CONF440, and the stop signals.
namespace kova::conf440 {

// Serves until SIGTERM or SIGINT; 0 then, 1 when the service could not start (the reason on
// standard error).
int runService();

}  // namespace kova::conf440
