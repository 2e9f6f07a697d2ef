/*
 * Turns the polling settings into the dialog's text and back again. Opening reads the engine's
 * current settings; accepting works on a copy and hands it to the engine twice. The first time it
 * carries only the new timer choice, which therefore holds even if the fields are then refused.
 * The second time it carries the checked numbers, which are also written to the stored settings.
 */
#include "tools/pello/ConfigureDialog.h"

#include <cctype>

namespace kova::pello {

namespace {

bool inRange(std::optional<uint32_t> value) {
    return value && *value >= 1 && *value <= 0xFFFF;
}

}  // namespace

ConfigForm openConfigForm(const PollingEngine &engine) {
    const PollingSettings &s = engine.settings();
    ConfigForm form;
    // The division drops the remainder: a count of 2500 shows as 2, and OK then stores 2000.
    form.loopThousands = std::to_string(s.loopCount / 1000);
    form.intervalMs = std::to_string(s.tickIntervalMs);
    form.enableTimer = s.timerWanted();
    if (s.timerWanted()) {
        form.timerState = engine.timerRunning() ? kTimerActiveText : kTimerUnavailableText;
    }
    return form;
}

std::optional<uint32_t> readUnsignedField(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    uint64_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        // Tested after each digit, so the value is below 2^32 before every multiplication and 64
        // bits cannot overflow, however long the text.
        if (value > 0xFFFFFFFFull) {
            return std::nullopt;
        }
    }
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    // Blank text has no digits, and in "12 3" the scan stops at the 3; both are refused.
    if (digits == 0 || i != text.size()) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

bool acceptConfigForm(const ConfigForm &form, PollingEngine &engine, PelloSettings &settings,
                      ui::UiPort &ui) {
    PollingSettings s = engine.settings();
    if (s.timerWanted()) {
        engine.stopTimer();
    }
    s.useSystemTimer = form.enableTimer ? 1 : 0;
    engine.setSettings(s);
    const std::optional<uint32_t> thousands = readUnsignedField(form.loopThousands);
    const std::optional<uint32_t> ms = readUnsignedField(form.intervalMs);
    if (!inRange(thousands) || (form.enableTimer && !inRange(ms))) {
        ui.messageBox(kConfigInvalidCaption, kConfigInvalidText, ui::Buttons::Ok, ui::Icon::Stop);
        return false;
    }
    // The largest accepted entry gives 65535 * 1000 = 65,535,000, which fits 32 bits.
    s.loopCount = *thousands * 1000;
    // With the timer off the millisecond field is not checked; a value the 16-bit setting
    // cannot hold keeps the one in use.
    if (inRange(ms)) {
        s.tickIntervalMs = static_cast<uint16_t>(*ms);
    }
    engine.setSettings(s);
    settings.writePolling(s);
    if (s.timerWanted()) {
        engine.installTimer();
    }
    return true;
}

}  // namespace kova::pello
