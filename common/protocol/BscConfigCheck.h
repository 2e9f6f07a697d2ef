#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/protocol/BscConfig.h"

// The value parameters of the configuration record, with their limits, and the check the
// configurator runs before a save and from its menu.
namespace kova::protocol {

// One row of the value parameter list: the parameter (its offset and width come from the
// parameter table) and its inclusive unsigned limits.
struct BscValueParameter {
    uint8_t parameterIndex;
    uint16_t minimum;
    uint16_t maximum;
};

// The firmware's timers take at most 13107 (0x3333), not 65535.
inline constexpr uint16_t kBscTimerMaximum = 13107;

// The twenty rows, in the order the configurator lists them.
// clang-format off
inline constexpr std::array<BscValueParameter, 20> kBscValueParameters{{
    {bscparam::kMaxDataFrameSize,          1, 4000},
    {bscparam::kNumConsecPadEof,           1, 255},
    {bscparam::kNumAddLeadSyn,             0, 255},
    {bscparam::kMaxRetransmissions,        0, 255},
    {bscparam::kFastPollRetries,           0, 65535},
    {bscparam::kTtdRetries,                0, 65535},
    {bscparam::kRestartTimer,              0, kBscTimerMaximum},
    {bscparam::kPpSlowRestartTimer,        0, kBscTimerMaximum},
    {bscparam::kTtdTimer,                  0, kBscTimerMaximum},
    {bscparam::kPpDelayBetweenEotEnq,      0, kBscTimerMaximum},
    {bscparam::kResponseTimer,             0, kBscTimerMaximum},
    {bscparam::kRxDataTimer,               0, kBscTimerMaximum},
    {bscparam::kNakRetransDelayTimer,      0, kBscTimerMaximum},
    {bscparam::kWaitCtsTimer,              0, kBscTimerMaximum},
    {bscparam::kMpMaxConsecEtx,            1, 255},
    {bscparam::kMpGeneralPollAddress,      0, 255},
    {bscparam::kSecPollTimeout,            0, kBscTimerMaximum},
    {bscparam::kPriPollSkipsInactive,      0, 255},
    {bscparam::kSecAdditionalStnSendGpoll, 0, 255},
    {bscparam::kPriSelectRetries,          0, 255},
}};
// clang-format on

// The texts of the check.
inline constexpr const char *kBscRangeErrorFormat = "Error: %s must be in the range %u-%u.";
inline constexpr const char *kBscZeroWarningFormat =
    "Warning: %s should not be zero unless not used.";
inline constexpr const char *kBscStreamingNeedsPassive =
    "Passive receive mode must be enabled for streaming.";
inline constexpr const char *kBscShouldNotBeSaved = "Configuration should not be saved as is.";
inline constexpr const char *kBscAllEntriesValid = "All configuration entries are valid.";

// The range routine for one row. A value above the maximum or below the minimum adds the
// range error to messages and returns false. With warnZero set, a value of zero that lies
// within the range adds the zero warning and still returns true. The check calls it for
// every row with warnZero off.
bool CheckValueRange(const BscConfig &record, const BscValueParameter &row, bool warnZero,
                     std::vector<std::string> &messages);

struct BscCheckResult {
    bool valid = true;
    std::vector<std::string> messages;  // in the order they are added to the message list
};

// The check of the record as it stands: every value row in list order (every row is checked,
// the check does not stop at the first error), then streaming receive without passive
// receive, then, when anything failed, the closing line. A valid record gives no message;
// "All configuration entries are valid." is added by the configurator when the user asked
// for the check from the menu. No other field is checked.
BscCheckResult CheckConfiguration(const BscConfig &record);

}  // namespace kova::protocol
