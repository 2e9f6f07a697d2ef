/*
 * Connects the tools' card interface to the library, with registration calls going through the
 * registrar member and the others straight to the library.
 */
#pragma once

#include "common/cardselect/ToolCards.h"
#include "common/cardselect/VexaCardRegistrar.h"
#include "vexa32mc.h"

// The tools' card calls, made on libvexa32mc (link the target vexa32mc).
namespace kova::cardselect {

class VexaToolCards : public ToolCards {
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
    // Held as a member, not inherited: ToolCards already derives from CardRegistrar, and a second
    // base would bring in another copy of it.
    VexaCardRegistrar registrar_;
};

}  // namespace kova::cardselect
