/*
 * Reads and writes the monitor's settings through the platform's profile calls and keeps no copy,
 * so each read asks the profile again. readPolling() replaces unusable numbers with defaults and
 * scales thousands of passes up to a loop count; writePolling() scales it down again, so a count
 * that was read is written back unchanged.
 */
#include "tools/pello/PelloSettings.h"

#include <array>
#include <string>

#include "platform/Profile.h"

namespace kova::pello {

namespace profile = platform::profile;

namespace {

constexpr std::string_view kPolling = "Polling";
constexpr std::string_view kOptions = "Options";
constexpr std::string_view kTrace = "Trace";
constexpr std::string_view kTickInterval = "tick_interval";
constexpr std::string_view kTickIntervalMs = "tick_interval_ms";
constexpr std::string_view kUseSystemTimer = "use_system_timer";
constexpr std::string_view kAutoArrange = "auto_arrange_on_resize";
constexpr std::string_view kActivateTrace = "activate_trace_on_startup";

}  // namespace

PollingSettings PelloSettings::readPolling() const {
    PollingSettings s;
    // A negative number reads as its two's complement, far above the limit: the default.
    const uint32_t thousands =
        profile::getInt(kPolling, kTickInterval, kDefaultTickInterval, kIniFile);
    // The limit is checked before multiplying, since the product must fit 32 bits: 4294967 gives
    // 4294967000, while 4294968 would wrap and so becomes 20, a loop count of 20000.
    s.loopCount =
        (thousands == 0 || thousands > kMaxTickInterval ? kDefaultTickInterval : thousands) * 1000;
    const uint32_t ms =
        profile::getInt(kPolling, kTickIntervalMs, kDefaultTickIntervalMs, kIniFile);
    // Checked at 32 bits, before the narrowing: 65537 cast first would pass as a period of 1 ms.
    s.tickIntervalMs = ms == 0 || ms > 0xFFFF ? kDefaultTickIntervalMs : static_cast<uint16_t>(ms);
    s.useSystemTimer =
        static_cast<uint8_t>(profile::getInt(kPolling, kUseSystemTimer, 0, kIniFile));
    return s;
}

uint32_t PelloSettings::readAutoArrangeOnResize() const {
    return profile::getInt(kOptions, kAutoArrange, 0, kIniFile);
}

bool PelloSettings::readActivateTraceOnStartup() const {
    return profile::getInt(kTrace, kActivateTrace, 0, kIniFile) != 0;
}

bool PelloSettings::writePolling(const PollingSettings &s) {
    // The division drops any remainder: 20500 is stored as 20 and reads back as 20000.
    const std::string thousands = std::to_string(s.loopCount / 1000);
    const std::string ms = std::to_string(s.tickIntervalMs);
    const std::array<profile::Entry, 3> entries{{
        {kPolling, kTickInterval, thousands},
        {kPolling, kTickIntervalMs, ms},
        {kPolling, kUseSystemTimer, s.useSystemTimer == 1 ? "1" : "0"},
    }};
    return profile::writeStrings(entries, kIniFile).ok();
}

bool PelloSettings::writeAutoArrangeOnResize(uint32_t value) {
    return profile::writeString(kOptions, kAutoArrange, std::to_string(value), kIniFile).ok();
}

}  // namespace kova::pello
