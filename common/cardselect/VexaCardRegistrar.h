#pragma once

#include "common/cardselect/CardSession.h"
#include "vexa32mc.h"

// The registrar of a tool that links libvexa32mc (target vexa32mc): the card calls of the
// start-up and change-of-card sequences go to the library.
namespace kova::cardselect {

class VexaCardRegistrar : public CardRegistrar {
  public:
    int registerCard(uint8_t card) override { return VEXARegisterCard(card); }
    int deregisterCard(uint8_t card) override { return VEXADeregisterCard(card); }
    uint32_t getCards() override { return VEXAGetCards(); }
};

}  // namespace kova::cardselect
