#pragma once

#include <cstdint>

#include "hw/Bus.h"

namespace kova::bench {

// Writes what a T380 load leaves in a card's memory — the release firmware image at 0x0100,
// the jumps at 0x0000 and 0x0066 — through the card's window page by page, leaves the
// mailbox page selected and starts the processor. For benchmarks that need a card whose
// firmware answers without running a loader.
bool loadFirmwareOnIsaCard(hw::Bus &bus, hw::PhysAddr window, uint16_t ioPort);

}  // namespace kova::bench
