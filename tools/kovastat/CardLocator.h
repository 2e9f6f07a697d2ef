#pragma once

#include "tools/kovastat/CardFigures.h"

// Where a card is configured. The program reads the card settings store; tests pass a fake.
namespace kova::stat {

class CardLocator {
  public:
    virtual ~CardLocator() = default;
    virtual CardPlace locate(unsigned card) = 0;
    // The library's time-out in seconds.
    virtual uint32_t timeoutSeconds() = 0;
};

// The registry's per-card values (HardWareType, BusNumber, SlotNumber, CPU for a T440;
// io_port, window_segment, window_offset for an ISA card) and kova.ini's time-out.
class SettingsCardLocator : public CardLocator {
  public:
    CardPlace locate(unsigned card) override;
    uint32_t timeoutSeconds() override;
};

}  // namespace kova::stat
