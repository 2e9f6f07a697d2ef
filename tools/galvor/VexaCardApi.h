/*
 * Binds the loader's card interface to the driver library. The load sequence sees only CardApi, so
 * another implementation can take this one's place. The class has no fields: pairing setup() with
 * cleanup() is left to the caller.
 */
#pragma once

#include "tools/galvor/CardApi.h"

namespace kova::galvor {

// The loader's card access through libvexa32mc.
class VexaCardApi : public CardApi {
  public:
    int setup() override;
    int cleanup() override;
    int prepareForLoading(uint8_t card) override;
    int loadComplete(uint8_t card) override;
    uint8_t readByte(uint8_t card, uint32_t offset) override;
    int writeByte(uint8_t card, uint32_t offset, uint8_t value) override;
    uint8_t readPort(uint8_t card, uint16_t port) override;
    int writePort(uint8_t card, uint16_t port, uint8_t value) override;
    int zeroWindow(uint8_t card) override;
    uint32_t getCards() override;
    int startT440(uint8_t card) override;
    int stopT440(uint8_t card) override;
    uint8_t control(protocol::CommandBlock &block, uint8_t card) override;
};

}  // namespace kova::galvor
