#pragma once

#include <string>
#include <string_view>

#include "tools/kovastat/CardFigures.h"

// The reading as one JSON object (kovastat --json), on one line:
//
//   {"driver_open": true, "timeout_seconds": 10, "cards": [
//     {"card": 0, "model": "ISA", "location": "io 0x360, window 0xD000:0x0000",
//      "registered": false, "reading": "ok", "timeouts": 0,
//      "link_status": {"Internal state:": 3, ...},
//      "modem_status": {"DCD:": "High", "CTS:": "High"},
//      "operational_stats": {"Received frames processed:": 4, ...,
//                            "Frame type statistics": {"TX": {"ENQ:": 1, ...}, "RX": {...}},
//                            "CAM (Point-to-Point)": {"TX": {...}, "RX": {...}},
//                            "Multipoint - Tx (P) / Rx (S)": {"Total polls:": 0, ...}},
//      "bsc_error_stats": {...}, "comms_error_stats": {...}}]}
//
// Keys are the records' labels as the system names them; a record the card did not answer is
// left out.
namespace kova::stat {

std::string formatJson(const Reading &reading);

// The text as a JSON string, quotes included.
std::string jsonString(std::string_view text);

}  // namespace kova::stat
