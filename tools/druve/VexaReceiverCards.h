/*
 * Connects the receiver's card interface to the library. Registration, deregistration and the card
 * list go through the shared registrar, while setup, cleanup and control call the library
 * directly, control with the raw form of the command block.
 */
#pragma once

#include "common/cardselect/VexaCardRegistrar.h"
#include "tools/druve/ReceiverCards.h"
#include "vexa32mc.h"

// The receiver's calls, made on libvexa32mc.
namespace kova::druve {

class VexaReceiverCards : public ReceiverCards {
  public:
    int registerCard(uint8_t card) override { return registrar_.registerCard(card); }
    int deregisterCard(uint8_t card) override { return registrar_.deregisterCard(card); }
    uint32_t getCards() override { return registrar_.getCards(); }
    int setup() override { return VEXASetup(); }
    int cleanup() override { return VEXACleanup(); }
    uint8_t control(protocol::CommandBlock &block, uint8_t card) override {
        return VEXAControl(block.raw(), card);
    }

  private:
    cardselect::VexaCardRegistrar registrar_;
};

}  // namespace kova::druve
