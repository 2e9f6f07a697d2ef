#pragma once

#include "tools/munto/CardAccess.h"

namespace kova::munto {

// The card reached through the API library (libvexa32mc), in whichever mode the library
// runs: over kovad, or directly on the hardware bus with KOVA_DIRECT=1.
class VexaCard : public CardAccess {
  public:
    int setup() override;
    int cleanup() override;
    int registerCard(unsigned card) override;
    int deregisterCard(unsigned card) override;
    uint8_t readByte(unsigned card, uint32_t offset) override;
    void writeByte(unsigned card, uint32_t offset, uint8_t value) override;
    uint8_t readPort(unsigned card, uint32_t portOffset) override;
    void writePort(unsigned card, uint32_t portOffset, uint8_t value) override;
};

}  // namespace kova::munto
