/*
 * Turns the raw configuration record into typed working values. readSettings first settles which
 * record to use, the given one or the defaults, and takes the remaining fields from that one copy,
 * so that no later line needs to know where it came from. The timers go through two helpers that
 * differ only in how they treat 0.
 */
#include "sim/firmware/FirmwareSettings.h"

#include <algorithm>

namespace kova::sim::bscv2 {

using namespace protocol;

namespace {

uint32_t timerUs(const BscConfig &record, uint8_t index) {
    // Widened before the multiplication: even the largest 16-bit value gives 65535 * 10000 =
    // 655350000, which fits in 32 bits.
    return static_cast<uint32_t>(record.get(index)) * kTimerUnitUs;
}

// The result is in microseconds, as from timerUs: 50 units give 500000, and 0 gives the
// parameter's default value times 10000.
uint32_t timerMsOrDefault(const BscConfig &record, uint8_t index) {
    uint16_t value = record.get(index);
    if (value == 0) {
        value = kBscParameters[index].defaultValue;
    }
    return static_cast<uint32_t>(value) * kTimerUnitUs;
}

}  // namespace

FirmwareSettings readSettings(const BscConfig &given) {
    FirmwareSettings s;
    s.adapterInformation = given.bytes()[0];
    BscConfig record = given;
    // The check starts at byte 1 because byte 0 carries the adapter information and may be nonzero
    // with nothing loaded.
    if (std::all_of(record.bytes().begin() + 1, record.bytes().end(),
                    [](uint8_t b) { return b == 0; })) {
        record = BscConfig::defaults();
        record.set(bscparam::kCodeConfiguration, s.adapterInformation);
    }
    // Stored without the corrections made below: a response timer or frame size of 0 stays 0 here,
    // while responseUs and maxDataFrameSize hold the value used instead.
    s.record = record;
    s.codeSet =
        record.get(bscparam::kEbcdicEncoding) != 0 ? bsc::CodeSet::Ebcdic : bsc::CodeSet::Ascii;
    s.bitsPerSecond =
        lineSpeedBitsPerSecond(static_cast<uint8_t>(record.get(bscparam::kLineSpeedNumber)));
    s.maxDataFrameSize = std::max<uint16_t>(1, record.get(bscparam::kMaxDataFrameSize));
    s.secondary = record.get(bscparam::kSecondaryStation) != 0;
    s.trailingPads = static_cast<uint8_t>(record.get(bscparam::kNumConsecPadEof));
    s.additionalSyns = static_cast<uint8_t>(record.get(bscparam::kNumAddLeadSyn));
    s.conversational = record.get(bscparam::kConversationalMode) != 0;
    s.dialUp = record.get(bscparam::kPpDialUpOperation) != 0;
    uint8_t misc = static_cast<uint8_t>(record.get(bscparam::kMiscBits));
    s.passiveReceive = passiveReceiveBox(misc);
    s.streamingReceive = s.passiveReceive && streamingReceiveBox(misc);
    s.switchedCtsRts = record.get(bscparam::kSwitchedCtsRts) != 0;
    s.autoOpen = record.get(bscparam::kAutoOpen) != 0;
    s.maxRetransmissions = static_cast<uint8_t>(record.get(bscparam::kMaxRetransmissions));
    s.ttdRetries = record.get(bscparam::kTtdRetries);
    s.restartUs = timerUs(record, bscparam::kRestartTimer);
    s.slowRestartUs = timerUs(record, bscparam::kPpSlowRestartTimer);
    s.ttdUs = timerUs(record, bscparam::kTtdTimer);
    s.eotEnqDelayUs = timerUs(record, bscparam::kPpDelayBetweenEotEnq);
    s.responseUs = timerMsOrDefault(record, bscparam::kResponseTimer);
    s.rxDataUs = timerMsOrDefault(record, bscparam::kRxDataTimer);
    s.nakRetransDelayUs = timerUs(record, bscparam::kNakRetransDelayTimer);
    s.waitCtsUs = timerUs(record, bscparam::kWaitCtsTimer);
    return s;
}

}  // namespace kova::sim::bscv2
