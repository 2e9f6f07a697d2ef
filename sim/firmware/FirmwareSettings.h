#pragma once

#include <cstdint>

#include "common/protocol/BscConfig.h"
#include "sim/bsc/CodeSet.h"

// The firmware's working settings, read from the configuration record the loader placed at
// card offset 0x0010 (the adapter information byte in place of its first byte).
//
// Timers: every timer of the record counts in units of 10 ms (response_timer 50 is half a
// second). The record's limit of 13107 units is then a little over two minutes. The settings
// hold them in microseconds, the unit of machine time.
namespace kova::sim::bscv2 {

inline constexpr uint32_t kConfigOffset = 0x0010;
inline constexpr uint32_t kTimerUnitUs = 10000;

struct FirmwareSettings {
    uint8_t adapterInformation = 0;
    protocol::BscConfig record;  // as read, the adapter information byte first

    bsc::CodeSet codeSet = bsc::CodeSet::Ebcdic;
    uint32_t bitsPerSecond = 0;  // 0: external clocking, the line's clock
    uint16_t maxDataFrameSize = 1000;
    bool secondary = true;
    uint8_t trailingPads = 5;
    uint8_t additionalSyns = 2;
    bool conversational = true;
    bool dialUp = false;
    bool passiveReceive = false;    // misc_bits bit 0
    bool streamingReceive = false;  // misc_bits bit 1, taken only with passive receive
    bool switchedCtsRts = false;
    bool autoOpen = true;
    uint8_t maxRetransmissions = 10;
    uint16_t ttdRetries = 3;

    // Timers in microseconds.
    uint32_t restartUs = 0;
    uint32_t slowRestartUs = 0;
    uint32_t ttdUs = 0;
    uint32_t eotEnqDelayUs = 0;
    uint32_t responseUs = 0;
    uint32_t rxDataUs = 0;
    uint32_t nakRetransDelayUs = 0;
    uint32_t waitCtsUs = 0;
};

// Reads the settings from the 48 bytes at 0x0010. A record whose bytes after the adapter
// information byte are all zero means no configuration was loaded, and the default record
// is used behind the adapter information byte. A response or receive-data timer of 0 would
// end every exchange before the other station could answer, so it takes its default value;
// max_data_frame_size 0 is taken as 1.
FirmwareSettings readSettings(const protocol::BscConfig &record);

}  // namespace kova::sim::bscv2
