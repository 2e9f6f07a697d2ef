/*
 * Reads the multipoint fields of a configuration record into the engine's own types and units,
 * taking the parameter table's default where a zero or an unsendable character would be unusable
 * and passing retry and skip counts through, zero included.
 */
#include "sim/firmware/MultipointSettings.h"

#include <algorithm>
#include <array>

#include "common/protocol/BscConfigCheck.h"
#include "sim/bsc/FrameEncoder.h"
#include "sim/firmware/FirmwareSettings.h"

namespace kova::sim::bscv2 {

using namespace protocol;

namespace {

uint16_t defaultOf(uint8_t index) {
    return kBscParameters[index].defaultValue;
}

}  // namespace

MultipointSettings readMultipointSettings(const BscConfig &record, bsc::CodeSet code) {
    MultipointSettings s;
    uint16_t etx = record.get(bscparam::kMpMaxConsecEtx);
    s.maxConsecutiveEtx =
        static_cast<uint8_t>(etx != 0 ? etx : defaultOf(bscparam::kMpMaxConsecEtx));

    // The check takes a sequence of characters, so the single address is held in an array of one.
    std::array<uint8_t, 1> gpoll{static_cast<uint8_t>(record.get(bscparam::kMpGeneralPollAddress))};
    if (!bsc::canSendAsEnqPrefix(code, gpoll)) {
        gpoll[0] = static_cast<uint8_t>(defaultOf(bscparam::kMpGeneralPollAddress));
    }
    s.generalPollAddress = gpoll[0];

    uint16_t timeout = record.get(bscparam::kSecPollTimeout);
    if (timeout == 0) {
        timeout = defaultOf(bscparam::kSecPollTimeout);
    }
    // Limited while still in timer units, before the conversion: 2000 units become 20000000
    // microseconds, and 13107 units still fit 32 bits.
    timeout = std::min(timeout, kBscTimerMaximum);
    s.secPollTimeoutUs = static_cast<uint32_t>(timeout) * kTimerUnitUs;

    s.pollSkipsInactive = static_cast<uint8_t>(record.get(bscparam::kPriPollSkipsInactive));
    s.additionalStationsPerGpoll =
        static_cast<uint8_t>(record.get(bscparam::kSecAdditionalStnSendGpoll));
    s.selectRetries = static_cast<uint8_t>(record.get(bscparam::kPriSelectRetries));
    s.fastPollRetries = record.get(bscparam::kFastPollRetries);
    return s;
}

}  // namespace kova::sim::bscv2
