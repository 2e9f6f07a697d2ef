#pragma once

#include <cstdint>

#include "common/cardselect/CardSession.h"
#include "common/protocol/CommandBlock.h"

// The library calls of the windowed tools that talk to the firmware (the tester, the
// receiver): set-up and clean-up, the card registration of the start-up and change-of-card
// sequences, and the mailbox exchange. The programs pass the library; tests pass a fake.
namespace kova::cardselect {

class ToolCards : public CardRegistrar {
  public:
    virtual int setup() = 0;    // VEXASetup
    virtual int cleanup() = 0;  // VEXACleanup
    // VEXAControl: one mailbox exchange; the block holds the reply afterwards.
    virtual uint8_t control(protocol::CommandBlock &block, uint8_t card) = 0;
};

}  // namespace kova::cardselect
