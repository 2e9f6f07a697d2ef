#pragma once

#include <cstdint>

#include "common/protocol/CommandBlock.h"

// The API library calls the loader makes, behind an interface so that the loader's core is
// tested against a card model of its own. VexaCardApi passes each call to libvexa32mc.
namespace kova::galvor {

class CardApi {
  public:
    virtual ~CardApi() = default;

    virtual int setup() = 0;    // VEXASetup: 0 when the driver could not be opened
    virtual int cleanup() = 0;  // VEXACleanup
    virtual int prepareForLoading(uint8_t card) = 0;  // 2 prepared; 0, 1 or 3 refused
    virtual int loadComplete(uint8_t card) = 0;
    virtual uint8_t readByte(uint8_t card, uint32_t offset) = 0;
    virtual int writeByte(uint8_t card, uint32_t offset, uint8_t value) = 0;
    virtual uint8_t readPort(uint8_t card, uint16_t port) = 0;
    virtual int writePort(uint8_t card, uint16_t port, uint8_t value) = 0;
    virtual int zeroWindow(uint8_t card) = 0;
    virtual uint32_t getCards() = 0;
    virtual int startT440(uint8_t card) = 0;
    virtual int stopT440(uint8_t card) = 0;
    // VEXAControl: one mailbox exchange; the block holds the reply afterwards.
    virtual uint8_t control(protocol::CommandBlock &block, uint8_t card) = 0;
};

}  // namespace kova::galvor
