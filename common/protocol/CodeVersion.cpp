/*
 * Converts the firmware's version text between reply bytes and strings, bounding the length in
 * both directions.
 */
#include "common/protocol/CodeVersion.h"

#include <algorithm>

#include "common/protocol/CommandBlock.h"

namespace kova::protocol {

std::string decodeCodeVersion(std::span<const uint8_t> data, uint16_t length) {
    // A span's first() must not be asked for more bytes than it holds, hence the smaller count.
    const auto text = data.first(std::min<std::size_t>(length, data.size()));
    const auto end = std::find(text.begin(), text.end(), uint8_t{0});
    return std::string(text.begin(), end);
}

std::vector<uint8_t> encodeCodeVersion(std::string_view version) {
    const auto text = version.substr(0, kMaxBlockData);
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace kova::protocol
