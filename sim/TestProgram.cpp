/*
 * Plays the card's side of a one-byte handshake as a state machine. start() posts '1'; step(),
 * reached from both hostWrote() and tick(), answers the host's '2' by fixing a deadline and posts
 * the result on the first call at or after it.
 */
#include "sim/TestProgram.h"

namespace kova::sim {

namespace {
constexpr uint32_t kHandshakeByte = TestProgram::kHandshakeOffset;
}

TestProgram::TestProgram(const ProgramContext &context) : context_(context) {}

uint32_t TestProgram::handshakeMs(ClockSpeed clock) {
    // Middles of the bands 4722-7222 (the loader gives up after 7222), 3611-4721, 2611-3610,
    // 2222-2610, 1666-2221 and 0-1665 ms.
    static constexpr uint32_t kMiddles[] = {5972, 4166, 3110, 2416, 1943, 832};
    // An index of 6 or more takes entry 3, 2416 ms, instead of reading past the table.
    return kMiddles[clock.index < 6 ? clock.index : 3];
}

void TestProgram::start(uint64_t) {
    state_ = State::WaitingForHost;
    context_.memory.write(kHandshakeByte, '1');
}

void TestProgram::step(uint64_t nowUs) {
    if (state_ == State::WaitingForHost && context_.memory.read(kHandshakeByte) == '2') {
        state_ = State::Timing;
        // Widened to 64 bits before scaling to microseconds: clock index 0 ends 5972 * 1000 =
        // 5,972,000 us after the '2' is seen.
        doneAtUs_ = nowUs + static_cast<uint64_t>(handshakeMs(context_.card.clock)) * 1000;
    }
    if (state_ == State::Timing && nowUs >= doneAtUs_) {
        state_ = State::Done;
        context_.memory.write(kHandshakeByte, context_.card.serialChipOk ? '3' : '4');
    }
}

std::optional<uint64_t> TestProgram::nextWakeup() const {
    // Only the timed work ends by the clock; the wait for '2' ends through hostWrote() or a tick.
    if (state_ == State::Timing) {
        return doneAtUs_;
    }
    return std::nullopt;
}

std::string TestProgram::describe() const {
    switch (state_) {
        case State::WaitingForHost:
            return "test code (waiting for the host)";
        case State::Timing:
            return "test code (timing)";
        case State::Done:
            return "test code (done)";
    }
    return "test code";
}

}  // namespace kova::sim
