#pragma once

#include <cstdint>

#include "common/protocol/BscConfig.h"
#include "sim/bsc/CodeSet.h"

// The multipoint fields of the configuration record as the multipoint engine uses them.
// A field that is zero where zero means nothing, or beyond its range, takes its default, so
// that a bad record never leaves a line that cannot poll or a station that never times out:
//   mp_max_consec_ETX 0                   -> 5
//   mp_general_poll_address that is a     -> 0x7F (the character could not be sent before ENQ)
//     control character of the code set
//   sec_poll_timeout 0                    -> 2000 units; above 13107 -> 13107
// fast_poll_retries, pri_poll_skips_inactive, sec_additional_stn_send_gpoll and
// pri_select_retries may be 0: no retry, no skipped round, one station per general poll.
namespace kova::sim::bscv2 {

struct MultipointSettings {
    uint8_t maxConsecutiveEtx = 5;           // texts ending ETX that one poll or selection carries
    uint8_t generalPollAddress = 0x7F;       // the device characters of a general poll
    uint32_t secPollTimeoutUs = 20000000;    // a tributary's station not polled this long: inactive
    uint8_t pollSkipsInactive = 20;          // rounds an inactive station is left out of
    uint8_t additionalStationsPerGpoll = 3;  // stations beyond the first one general poll serves
    uint8_t selectRetries = 10;              // selections repeated before the text is given up
    uint16_t fastPollRetries = 10;           // polls repeated before a station goes inactive
};

MultipointSettings readMultipointSettings(const protocol::BscConfig &record, bsc::CodeSet code);

}  // namespace kova::sim::bscv2
