#pragma once

#include <memory>
#include <optional>

#include "hw/MachineArena.h"
#include "sim/MachineConfig.h"
#include "sim/Processor.h"

namespace kova::sim {

class Z80Card;

// What differs between the Z80 card models: what their four ports do. Each model keeps its
// own register latches and drives the card core through its operations. The register table
// of each model is written down beside its implementation (T380Ports.cpp, T310APorts.cpp,
// T310EPorts.cpp, T320Ports.cpp).
class Z80PortModel {
  public:
    virtual ~Z80PortModel() = default;
    // offset is 0 to 3.
    virtual uint8_t read(Z80Card &card, unsigned offset) = 0;
    virtual void write(Z80Card &card, unsigned offset, uint8_t value, uint64_t nowUs) = 0;
};

std::unique_ptr<Z80PortModel> makePortModel(CardModel model, uint32_t powerOnWindow);

// The Z80 card core: 64 KB of memory, the 8 KB window that shows one page of it at a
// physical address, and the processor. The port model moves the window, selects the page
// and starts and halts the processor; the core keeps the machine's decode table current.
class Z80Card {
  public:
    Z80Card(const IsaCardConfig &config, unsigned index, hw::MachineArena &arena,
            const FirmwareFactory *firmware);

    const IsaCardConfig &config() const { return config_; }
    unsigned index() const { return index_; }

    // Port offsets 0 to 3 of the card's base port.
    uint8_t portRead(unsigned offset);
    void portWrite(unsigned offset, uint8_t value, uint64_t nowUs);

    // Operations of the port models.
    void setWindow(std::optional<uint32_t> base);
    void setPage(unsigned page);
    void setRunning(bool run, uint64_t nowUs);

    std::optional<uint32_t> window() const { return window_; }
    unsigned page() const { return page_; }
    Processor &processor() { return processor_; }
    const Processor &processor() const { return processor_; }
    CardMemory memory() const { return memory_; }

    // Writes the window and doorbell state into the decode table.
    void publish();

  private:
    IsaCardConfig config_;
    unsigned index_;
    hw::MachineArena &arena_;
    CardMemory memory_;
    Processor processor_;
    std::unique_ptr<Z80PortModel> ports_;
    std::optional<uint32_t> window_;
    unsigned page_ = 0;
};

}  // namespace kova::sim
