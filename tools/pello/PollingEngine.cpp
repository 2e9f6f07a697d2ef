#include "tools/pello/PollingEngine.h"

#include <algorithm>

namespace kova::pello {

PollingEngine::PollingEngine(PollTarget &target, SystemTimer &timer, ui::UiPort &ui)
    : target_(target), timer_(timer), ui_(ui) {}

uint32_t PollingEngine::loopCount() const {
    // The settings never hold 0, but a zero here must not divide: it polls at every pass.
    return std::max<uint32_t>(settings_.loopCount, 1);
}

void PollingEngine::tick(bool forced) {
    ++ticks_;
    if ((forced || ticks_ % loopCount() == 0) && (forced || !suspended_)) {
        ++polls_;
        target_.pollViews();
    }
}

void PollingEngine::pass() {
    if (!ending_ && !timerRunning_) {
        tick(false);
    }
}

uint32_t PollingEngine::passesToNextPoll() const {
    const uint64_t count = loopCount();
    uint64_t distance = count - ticks_ % count;
    // Past the wrap the counter starts again at 0, which is a multiple of every loop count.
    distance = std::min<uint64_t>(distance, 0x100000000ull - ticks_);
    return static_cast<uint32_t>(distance);
}

uint32_t PollingEngine::millisecondsToNextPoll() const {
    const uint64_t micro = uint64_t{passesToNextPoll()} * kPassMicroseconds;
    return static_cast<uint32_t>(std::max<uint64_t>((micro + 999) / 1000, 1));
}

void PollingEngine::passes(uint32_t n) {
    while (n > 0 && !ending_ && !timerRunning_) {
        // Every pass before the next multiple is a tick that cannot poll.
        const uint32_t quiet = std::min(n, passesToNextPoll()) - 1;
        ticks_ += quiet;
        n -= quiet;
        tick(false);
        --n;
    }
}

bool PollingEngine::installTimer() {
    timerRunning_ = timer_.start(settings_.tickIntervalMs);
    if (!timerRunning_) {
        ui_.messageBox(kTimerRefusedCaption, kTimerRefusedText, ui::Buttons::Ok,
                       ui::Icon::Exclamation);
    }
    return timerRunning_;
}

void PollingEngine::stopTimer() {
    if (timerRunning_) {
        timer_.stop();
        timerRunning_ = false;
    }
}

void PollingEngine::timerFired() {
    if (!suspended_) {
        tick(true);
    }
}

}  // namespace kova::pello
