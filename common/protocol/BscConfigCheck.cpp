/*
 * Checks a configuration record against the limit rows and against one rule that joins two option
 * bits. Each failure adds a text to the result's message list and clears its valid flag, and the
 * closing text follows once both kinds of check have run.
 */
#include "common/protocol/BscConfigCheck.h"

#include <cstdio>
#include <string_view>

namespace kova::protocol {

namespace {

// Forms a message from a format with one %s (the parameter's name) and optional %u values.
template <class... Args>
std::string formatMessage(const char *format, std::string_view name, Args... values) {
    // The copy supplies the terminating null that %s needs and a string_view does not promise.
    const std::string nameText(name);
    char buffer[160];
    const int length = std::snprintf(buffer, sizeof buffer, format, nameText.c_str(), values...);
    return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

}  // namespace

bool CheckValueRange(const BscConfig &record, const BscValueParameter &row, bool warnZero,
                     std::vector<std::string> &messages) {
    const BscParameter &parameter = kBscParameters[row.parameterIndex];
    const unsigned value = record.get(row.parameterIndex);
    // Both limits are allowed values: max_data_frame_size passes at 1 and 4000 and fails at 0 and
    // 4001.
    if (value > row.maximum || value < row.minimum) {
        messages.push_back(formatMessage(kBscRangeErrorFormat, parameter.name,
                                         static_cast<unsigned>(row.minimum),
                                         static_cast<unsigned>(row.maximum)));
        return false;
    }
    // Zero gets this far only in a row whose minimum is 0.
    if (warnZero && value == 0) {
        messages.push_back(formatMessage(kBscZeroWarningFormat, parameter.name));
    }
    return true;
}

BscCheckResult CheckConfiguration(const BscConfig &record) {
    BscCheckResult result;
    for (const BscValueParameter &row : kBscValueParameters) {
        if (!CheckValueRange(record, row, false, result.messages)) {
            result.valid = false;
        }
    }
    const auto miscBits = static_cast<uint8_t>(record.get(bscparam::kMiscBits));
    // A misc_bits of 0x02 fails here, while 0x00, 0x01 and 0x03 pass.
    if (streamingReceiveBox(miscBits) && !passiveReceiveBox(miscBits)) {
        result.messages.emplace_back(kBscStreamingNeedsPassive);
        result.valid = false;
    }
    if (!result.valid) {
        result.messages.emplace_back(kBscShouldNotBeSaved);
    }
    return result;
}

}  // namespace kova::protocol
