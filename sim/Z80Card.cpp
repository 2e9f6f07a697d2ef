/*
 * Joins a card's memory, processor and port model and reports their state to the arena.
 * portWrite() lets the model apply its changes through the setters and then publishes once. The
 * setters do not publish, so a caller outside portWrite() must call publish() itself.
 */
#include "sim/Z80Card.h"

namespace kova::sim {

Z80Card::Z80Card(const IsaCardConfig &config, unsigned index, hw::MachineArena &arena,
                 const FirmwareFactory *firmware)
    : config_(config),
      index_(index),
      arena_(arena),
      memory_(arena.isaMemory(index)),
      processor_(memory_,
                 CardIdentity{config.name, config.model, 0, config.clock, config.serialChipOk},
                 firmware),
      ports_(makePortModel(config.model, config.window)),
      window_(config.window) {
    publish();
}

uint8_t Z80Card::portRead(unsigned offset) {
    return ports_->read(*this, offset & 3);
}

void Z80Card::portWrite(unsigned offset, uint8_t value, uint64_t nowUs) {
    ports_->write(*this, offset & 3, value, nowUs);
    // Comes after the model's write, which may have changed the window, the page and the processor
    // together.
    publish();
}

void Z80Card::setWindow(std::optional<uint32_t> base) {
    window_ = base;
}

// The page register holds three bits: eight pages of 8 KB cover the 64 KB.
void Z80Card::setPage(unsigned page) {
    // Higher bits are dropped, so page 9 selects page 1.
    page_ = page & 7;
}

void Z80Card::setRunning(bool run, uint64_t nowUs) {
    if (run) {
        processor_.start(nowUs);
    } else {
        processor_.halt();
    }
}

void Z80Card::publish() {
    arena_.setDoorbellOffset(true, index_, processor_.doorbellOffset());
    arena_.setIsaWindow(index_, window_, page_, processor_.listening());
}

}  // namespace kova::sim
