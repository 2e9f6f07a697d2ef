#pragma once

#include "sim/CardProgram.h"

namespace kova::sim {

// The T310/T320 test code as it behaves on the card: it writes '1' into card offset 0x0000,
// waits until the host has written '2' there, does its timed work, and then writes '3' (or
// '4' when the card's serial communications chip is the wrong one). The timed work lasts the
// middle of the band that the loader's CPU speed table gives the card's clock, so the loader
// measures the clock the machine file names.
class TestProgram : public CardProgram {
  public:
    // The byte of the handshake with the host.
    static constexpr uint32_t kHandshakeOffset = 0x0000;

    explicit TestProgram(const ProgramContext &context);

    void start(uint64_t nowUs) override;
    void hostWrote(uint64_t nowUs) override { step(nowUs); }
    void tick(uint64_t nowUs) override { step(nowUs); }
    std::optional<uint64_t> nextWakeup() const override;
    std::string describe() const override;

    // The handshake time for a clock, in milliseconds.
    static uint32_t handshakeMs(ClockSpeed clock);

  private:
    enum class State { WaitingForHost, Timing, Done };
    void step(uint64_t nowUs);

    ProgramContext context_;
    State state_ = State::WaitingForHost;
    uint64_t doneAtUs_ = 0;
};

}  // namespace kova::sim
