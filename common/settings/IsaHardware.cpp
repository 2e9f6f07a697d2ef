/*
 * Converts between the card's stored ISA numbers and indexes into fixed lists of hexadecimal
 * texts. Loading searches a list for the stored number, saving parses the chosen text back into a
 * number, and the text form uses the list entry as it stands. Both directions share one parser, so
 * a listed value survives a load and save.
 */
#include "common/settings/IsaHardware.h"

#include <cstdlib>
#include <string>
#include <utility>

namespace kova::settings {

namespace {

std::string_view entryOf(std::span<const std::string_view> list, std::size_t index) {
    // The fallback needs a list with at least one entry; front() on an empty span is undefined.
    return index < list.size() ? list[index] : list.front();
}

}  // namespace

uint32_t isaListValue(std::span<const std::string_view> list, std::size_t index) {
    // strtoul needs a terminated string, which a string_view does not promise, hence the copy.
    // Base 16 accepts the "0x" prefix, so "0x360" gives 864.
    const std::string text(entryOf(list, index));
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

uint8_t isaListIndex(std::span<const std::string_view> list, uint32_t value) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (isaListValue(list, i) == value) {
            return static_cast<uint8_t>(i);
        }
    }
    // Index 0 is also a real match, so callers can't tell an unknown value from the first entry.
    return 0;
}

IsaSelection LoadIsaSelection(const CardParameters &card) {
    IsaSelection selection;
    // An unlisted port loads as index 0, "0x250", not as the member's default index 8.
    selection.ioPort = isaListIndex(kIoPortTexts, card.ReadCardParameter(regvalue::kIoPort));
    selection.segment =
        isaListIndex(kWindowSegmentTexts, card.ReadCardParameter(regvalue::kWindowSegment));
    selection.offset =
        isaListIndex(kWindowOffsetTexts, card.ReadCardParameter(regvalue::kWindowOffset));
    return selection;
}

platform::Status SaveIsaSelection(CardParameters &card, const IsaSelection &selection) {
    const std::pair<std::string_view, uint32_t> values[] = {
        {regvalue::kIoPort, isaListValue(kIoPortTexts, selection.ioPort)},
        {regvalue::kWindowSegment, isaListValue(kWindowSegmentTexts, selection.segment)},
        {regvalue::kWindowOffset, isaListValue(kWindowOffsetTexts, selection.offset)},
        {regvalue::kWindowSize, kIsaWindowSize},
    };
    for (const auto &[name, value] : values) {
        // Values written before a failure stay written; nothing is rolled back.
        if (platform::Status written = card.WriteCardParameter(name, value); !written) {
            return written;
        }
    }
    return {};
}

protocol::IsaHardwareText isaHardwareText(const IsaSelection &selection) {
    return protocol::IsaHardwareText{std::string(entryOf(kIoPortTexts, selection.ioPort)),
                                     std::string(entryOf(kWindowSegmentTexts, selection.segment)),
                                     std::string(entryOf(kWindowOffsetTexts, selection.offset))};
}

}  // namespace kova::settings
