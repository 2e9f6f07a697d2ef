/*
 * Moves the counter record between its packed 16-bit form and OperationalStats, and finds the
 * label of a counter from its index. The label lookup relies on the index ranges in opstat, the
 * same ones that sent() and received() use.
 */
#include "common/protocol/OperationalStats.h"

#include "common/protocol/LittleEndian.h"

namespace kova::protocol {

namespace {

constexpr std::array<std::string_view, opstat::kFirstFrameSent> kGeneralLabels = {
    VEXA_OPSTATS_GENERAL_LABELS};

constexpr std::array<std::string_view, 3> kMultipointLabels = {VEXA_OPSTATS_MULTIPOINT_LABELS};

}  // namespace

OperationalStats decodeOperationalStats(std::span<const uint8_t> data) {
    OperationalStats stats;
    for (std::size_t i = 0; i < kOperationalCounterCount; ++i) {
        // getU16 reads missing bytes as 0, so a reply cut after 10 bytes fills counters 0 to 4 and
        // leaves the others 0.
        stats.counters[i] = getU16(data, 2 * i);
    }
    return stats;
}

std::array<uint8_t, kOperationalStatsSize> encodeOperationalStats(const OperationalStats &stats) {
    std::array<uint8_t, kOperationalStatsSize> data{};
    for (std::size_t i = 0; i < kOperationalCounterCount; ++i) {
        putU16(data, 2 * i, stats.counters[i]);
    }
    return data;
}

std::string_view operationalStatsLabel(std::size_t index) {
    // The tests must stay in ascending order: each one relies on those above having taken the
    // lower indices, which keeps the subtraction from wrapping. Index 24, for example, gives 24 -
    // 22 = 2, the label of Ack1, as index 7 does with 7 - 5.
    if (index < opstat::kFirstFrameSent) {
        return kGeneralLabels[index];
    }
    if (index < opstat::kFirstCamFrameSent) {
        return kFrameTypeLabels[index - opstat::kFirstFrameSent];
    }
    if (index < opstat::kFirstFrameReceived) {
        return kCamFrameTypeLabels[index - opstat::kFirstCamFrameSent];
    }
    if (index < opstat::kFirstCamFrameReceived) {
        return kFrameTypeLabels[index - opstat::kFirstFrameReceived];
    }
    if (index < opstat::kTotalPolls) {
        return kCamFrameTypeLabels[index - opstat::kFirstCamFrameReceived];
    }
    if (index < kOperationalCounterCount) {
        return kMultipointLabels[index - opstat::kTotalPolls];
    }
    return {};
}

}  // namespace kova::protocol
