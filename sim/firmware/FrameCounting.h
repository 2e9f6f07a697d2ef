#pragma once

#include "sim/bsc/Frame.h"
#include "sim/firmware/Statistics.h"

namespace kova::sim::bscv2 {

// Counts a frame taken from the line in the received columns of the operational record: a
// frame that could not be decoded as "unable to decode" instead. On a switched line in
// circuit assurance mode (`inCam`) the identification frames and their answers go to the
// circuit assurance columns: ENQ as ID ENQ, ACK0 as ID ACK0, WACK and NAK in their own,
// DLE EOT always as DISC.
void countReceivedFrame(Statistics &stats, const bsc::Frame &frame, bool inCam);

}  // namespace kova::sim::bscv2
