#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/ui/UiPort.h"
#include "tools/pello/PelloSettings.h"
#include "tools/pello/PollingEngine.h"

// The rules of the Configure dialog "PELLO Configuration" (CONFIG), apart from its window:
// what its fields show when it opens, and what OK checks, stores and starts.
namespace kova::pello {

inline constexpr const char *kConfigCaption = "PELLO Configuration";
inline constexpr const char *kConfigInvalidCaption = "Configuration Entry(s) Invalid";
inline constexpr const char *kConfigInvalidText =
    "Polling intervals must be in the range of 1 to 65535!";
inline constexpr const char *kTimerActiveText = "(Active)";
inline constexpr const char *kTimerUnavailableText = "(Unavailable)";

// The dialog's fields: edit 102 (the loop count in thousands), edit 104 (tick_interval_ms),
// box 105 "Enable timer" and label 200 (the timer's state).
struct ConfigForm {
    std::string loopThousands;
    std::string intervalMs;
    bool enableTimer = false;
    std::string timerState;
};

// The fields when the dialog opens.
ConfigForm openConfigForm(const PollingEngine &engine);

// An edit field read as an unsigned decimal: optional blanks around the digits, nothing else.
// Nothing for text that is not such a number or does not fit 32 bits.
std::optional<uint32_t> readUnsignedField(std::string_view text);

// OK: stops a running timer (when use_system_timer is 1), takes use_system_timer from the box,
// then checks the fields. Refused (the range message, the dialog stays open, the timer stays
// stopped and loop counting polls meanwhile): false. Accepted: the settings are stored, the
// timer installed when asked for, and true (the dialog closes).
bool acceptConfigForm(const ConfigForm &form, PollingEngine &engine, PelloSettings &settings,
                      ui::UiPort &ui);

}  // namespace kova::pello
