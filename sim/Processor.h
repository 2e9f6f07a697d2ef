#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sim/CardProgram.h"

namespace kova::sim {

// A card's processor: halted or running, and what it runs. Started, it begins at the reset
// entry 0x0000. With the jump C3 00 01 there it runs the image at 0x0100: a recognised BSC V2
// firmware image starts the firmware program, the test code image the test program, and
// anything else (a corrupted image included) runs without any effect, as garbage code does.
// Halting stops whatever runs at once.
class Processor {
  public:
    Processor(CardMemory memory, CardIdentity identity, const FirmwareFactory *firmware);

    bool running() const { return running_; }
    // Releases the processor at the reset entry; nothing happens when it already runs.
    void start(uint64_t nowUs);
    void halt();

    // Whether bus writes to this memory should ring the doorbell (a program listens).
    bool listening() const { return program_ != nullptr; }
    // The one memory offset whose bus writes concern the running program (the mailbox flag
    // for the firmware, the handshake byte for the test code); the doorbell rings for no
    // other write.
    std::optional<uint32_t> doorbellOffset() const { return doorbellOffset_; }
    void hostWrote(uint64_t nowUs);
    // Runs the program's wake-up when it is due.
    void tick(uint64_t nowUs);
    std::optional<uint64_t> nextWakeup() const;

    // "halted", "running firmware BSC V2 ...", "running test code ...", "running garbage".
    std::string state() const;
    const CardIdentity &identity() const { return identity_; }

  private:
    CardMemory memory_;
    CardIdentity identity_;
    const FirmwareFactory *firmware_;
    bool running_ = false;
    std::unique_ptr<CardProgram> program_;
    std::optional<uint32_t> doorbellOffset_;
};

}  // namespace kova::sim
