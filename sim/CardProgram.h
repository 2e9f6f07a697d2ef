#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "firmware/ImageFormat.h"
#include "sim/CardMemory.h"
#include "sim/MachineConfig.h"

namespace kova::sim::line {
class LinePort;
}

// What runs on a card's processor once it has been started and has jumped into a
// recognised image: the BSC V2 firmware model or the T310/T320 test code model.
//
// The machine drives a program from one thread at a time, with its lock held, so a program
// needs no locking of its own. Time is machine time in microseconds (the platform clock, so
// a test's ManualClock moves it); a program never sleeps, it says when it wants to be
// called again. Bus clients write card memory behind the program's back (it is shared
// memory); each such write rings the card's doorbell, and the machine then calls
// hostWrote() (several writes may come as one call).
namespace kova::sim {

// The card a program runs on.
struct CardIdentity {
    std::string name;  // the machine file's card name
    CardModel model = CardModel::T380;
    char cpu = 0;      // 'A' or 'B' on a T440, 0 on a Z80 card
    ClockSpeed clock;  // Z80 cards
    bool serialChipOk = true;
};

struct ProgramContext {
    CardMemory memory;  // the processor's whole memory
    CardIdentity card;
    firmware::ImageInfo image;  // the image the processor jumped into (at card offset 0x0100)
    // The card's end of its line (sim/line/Line.h); null when the card is on no line. The
    // machine owns it and it outlives the program.
    line::LinePort *linePort = nullptr;
};

class CardProgram {
  public:
    virtual ~CardProgram() = default;

    // The processor has jumped into the image at machine time nowUs.
    virtual void start(uint64_t nowUs) = 0;
    // The processor is halted or stopped: stop at once. The program is destroyed right after
    // and must not touch card memory from here on.
    virtual void stop() {}
    // The host wrote this card's memory (the doorbell rang).
    virtual void hostWrote(uint64_t nowUs) = 0;
    // Machine time has reached the wake-up the program asked for (or passed it).
    virtual void tick(uint64_t nowUs) = 0;
    // When the program wants tick() next; nothing while it only waits for the host.
    virtual std::optional<uint64_t> nextWakeup() const = 0;
    // A few words for the control interface, e.g. "firmware BSC V2 2.41.0 T440 multipoint".
    virtual std::string describe() const = 0;
};

// Makes the program for a recognised BSC V2 firmware image. The machine takes one at its
// creation; without one it runs the placeholder (sim/FirmwarePlaceholder.h).
using FirmwareFactory = std::function<std::unique_ptr<CardProgram>(const ProgramContext &)>;

}  // namespace kova::sim
