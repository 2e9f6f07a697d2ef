#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// The label beside each value control of a view (control 200 + i), from the record
// definitions: the views show exactly the labels the records name.
namespace kova::pello {

// The labels of a view's values in order; empty for the Station List and the Polling Meter,
// whose controls are laid out on their own.
std::vector<std::string_view> viewLabels(uint16_t menuId);

// The Polling Meter's texts.
inline constexpr std::string_view kTickIndicatorText = "Polling Tick Indicator";
inline constexpr std::string_view kNotifyLabel = "Last non-zero NOTIFY:";
inline constexpr std::string_view kNotifyExtendedLabel = "NOTIFY_EXTENDED:";

}  // namespace kova::pello
