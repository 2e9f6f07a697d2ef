#pragma once

#include <cstdint>

#include "common/ui/UiPort.h"
#include "tools/pello/PelloSettings.h"

// The monitor's polling engine: the tick counter, the loop count, suspension, forced ticks and
// the system timer.
//
// A tick adds 1 to the tick counter (unsigned 32 bits, wrapping). It polls (every open view
// runs its command) when the counter has reached a multiple of the loop count and polling is
// not suspended, and always when the tick is forced. "Poll Now" and the timer make forced
// ticks; the timer's ticks are skipped while polling is suspended, so only "Poll Now" updates
// the views then.
//
// Loop counting without a busy processor. Polls in loop-counting mode happen every
// tick_interval thousand passes of the main loop. The monitor's loop does not spin to count
// them: one pass stands for kPassMicroseconds of time, so the loop can sleep until the pass
// that reaches the next multiple of the loop count and then count all the passes of that
// sleep at once (passes()). With 0.1 ms a pass, the recommended 10 thousand passes poll once a
// second and the default 20 thousand every two seconds, the same as the timer's default
// period. Counting passes in a batch polls exactly as often as counting them one by one.
namespace kova::pello {

// How long one pass of the main loop stands for.
inline constexpr uint32_t kPassMicroseconds = 100;

inline constexpr const char *kTimerRefusedCaption = "Resource Unavailable (Non-Fatal)";
inline constexpr const char *kTimerRefusedText =
    "Unable to install a system timer for polling as requested.  Standard loop counting will "
    "be used during this session.";

// What a poll reaches: the frame sends the poll message to every open view.
class PollTarget {
  public:
    virtual ~PollTarget() = default;
    virtual void pollViews() = 0;
};

// The system timer of the main window (timer 0). The window system may refuse one.
class SystemTimer {
  public:
    virtual ~SystemTimer() = default;
    // Starts (or restarts) the timer with this period; false when it could not be installed.
    virtual bool start(uint16_t periodMs) = 0;
    virtual void stop() = 0;
};

class PollingEngine {
  public:
    PollingEngine(PollTarget &target, SystemTimer &timer, ui::UiPort &ui);

    const PollingSettings &settings() const { return settings_; }
    void setSettings(const PollingSettings &settings) { settings_ = settings; }

    // One tick as described above.
    void tick(bool forced);
    // "Poll Now to Update Windows".
    void pollNow() { tick(true); }
    // One pass of the main loop: an unforced tick unless the window is ending or the timer runs.
    void pass();
    // n passes at once (the loop slept for them); the same polls as n calls of pass().
    void passes(uint32_t n);
    // Passes from now to the one that reaches the next multiple of the loop count (at least 1).
    uint32_t passesToNextPoll() const;
    // passesToNextPoll() in whole milliseconds of the loop model, at least 1.
    uint32_t millisecondsToNextPoll() const;

    // Starts the timer with tick_interval_ms. When it is refused, shows the "Resource
    // Unavailable (Non-Fatal)" warning and loop counting goes on.
    bool installTimer();
    // Stops the timer when it runs.
    void stopTimer();
    // A timer message: a forced tick unless polling is suspended.
    void timerFired();

    void toggleSuspended() { suspended_ = !suspended_; }
    bool suspended() const { return suspended_; }
    bool timerRunning() const { return timerRunning_; }
    // Set when the main window is destroyed: loop passes no longer tick.
    void setEnding(bool ending) { ending_ = ending; }
    bool ending() const { return ending_; }
    uint32_t tickCount() const { return ticks_; }
    void setTickCount(uint32_t ticks) { ticks_ = ticks; }
    uint32_t polls() const { return polls_; }

  private:
    uint32_t loopCount() const;

    PollTarget &target_;
    SystemTimer &timer_;
    ui::UiPort &ui_;
    PollingSettings settings_;
    uint32_t ticks_ = 0;
    uint32_t polls_ = 0;
    bool suspended_ = false;
    bool timerRunning_ = false;
    bool ending_ = true;  // cleared once the card is registered
};

}  // namespace kova::pello
