#include "common/protocol/BscConfig.h"

#include <algorithm>

namespace kova::protocol {

namespace {

// The bit rates behind the line speed texts; entry 0 is external clocking (no rate of ours).
constexpr std::array<uint32_t, kLineSpeedTexts.size()> kLineSpeedRates{
    0, 1200, 2400, 4800, 9600, 19200, 38400, 45000, 56000, 74000, 112000};

}  // namespace

std::optional<uint8_t> findBscParameter(std::string_view name) {
    for (const BscParameter &p : kBscParameters) {
        if (p.name == name) {
            return p.index;
        }
    }
    return std::nullopt;
}

uint32_t lineSpeedBitsPerSecond(uint8_t lineSpeedNumber) {
    return lineSpeedNumber < kLineSpeedRates.size() ? kLineSpeedRates[lineSpeedNumber] : 0;
}

std::size_t BscConfig::assignPrefix(std::span<const uint8_t> data) {
    const std::size_t count = std::min(data.size(), kBscConfigSize);
    std::copy_n(data.begin(), count, bytes_.begin());
    return count;
}

void ResetConfiguration(BscConfig &record) {
    record = BscConfig::defaults();
}

}  // namespace kova::protocol
