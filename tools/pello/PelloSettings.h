#pragma once

#include <cstdint>

// The monitor's own settings in "pello.ini" (the [Hardware] keys of the card are
// cardselect::ToolSettings'):
//
//   [Polling]  tick_interval     20    loop counting: a poll every tick_interval thousand passes
//              tick_interval_ms  2000  timer mode: the timer's period in milliseconds
//              use_system_timer  0     1: poll from a system timer; 0: count loop passes
//   [Options]  auto_arrange_on_resize  0  1: restoring the main window arranges the minimised views
//   [Trace]    activate_trace_on_startup 0  nonzero: the command trace opens with the window
//
// A value the monitor cannot use is replaced by its default when read: a tick_interval of 0
// or one whose thousandfold does not fit 32 bits, and a tick_interval_ms of 0 or above 65535.
// The monitor never writes activate_trace_on_startup.
namespace kova::pello {

inline constexpr const char *kIniFile = "pello.ini";

inline constexpr uint32_t kDefaultTickInterval = 20;  // thousands of passes
inline constexpr uint16_t kDefaultTickIntervalMs = 2000;
// A tick_interval above this would overflow the loop count.
inline constexpr uint32_t kMaxTickInterval = 0xFFFFFFFFu / 1000;

struct PollingSettings {
    uint32_t loopCount = kDefaultTickInterval * 1000;  // tick_interval × 1000
    uint16_t tickIntervalMs = kDefaultTickIntervalMs;
    uint8_t useSystemTimer = 0;  // the timer is used when this is 1

    bool timerWanted() const { return useSystemTimer == 1; }
    bool operator==(const PollingSettings &) const = default;
};

class PelloSettings {
  public:
    PollingSettings readPolling() const;
    uint32_t readAutoArrangeOnResize() const;
    bool readActivateTraceOnStartup() const;

    // tick_interval ("%lu" of the loop count / 1000), tick_interval_ms ("%u") and
    // use_system_timer ("1" or "0"), in one change of the file. False when the file could not
    // be written (nothing changed then).
    bool writePolling(const PollingSettings &settings);
    // auto_arrange_on_resize with "%u".
    bool writeAutoArrangeOnResize(uint32_t value);
};

}  // namespace kova::pello
