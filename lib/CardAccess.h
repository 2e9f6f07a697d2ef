#pragma once

#include <cstdint>
#include <span>

#include "platform/Result.h"

namespace kova::vexa {

using platform::Error;
using platform::Result;
using platform::Status;

// How the library reaches the cards: through the driver (driver mode) or on the hardware bus
// itself (direct mode). The exported calls are the same in both modes; what differs is here.
// Card numbers are the low 8 bits the caller passed; each mode refuses cards it cannot serve.
class CardAccess {
  public:
    virtual ~CardAccess() = default;

    virtual bool direct() const = 0;

    // VEXASetup's work: 1 set up, 2 already set up, 0 the driver could not be opened.
    virtual int setup() = 0;
    virtual void cleanup() = 0;

    // The registration requests. Each returns its result code; a request that could not be
    // made at all gives the refusal result (0), never a byte nobody wrote.
    virtual uint8_t registerCard(uint8_t card) = 0;
    virtual uint8_t deregisterCard(uint8_t card) = 0;
    virtual uint8_t prepareForLoading(uint8_t card) = 0;
    virtual uint8_t loadComplete(uint8_t card) = 0;

    virtual Result<uint8_t> readByte(uint8_t card, uint32_t offset) = 0;
    virtual Status writeByte(uint8_t card, uint32_t offset, uint8_t value) = 0;
    virtual Result<uint8_t> readPort(uint8_t card, uint16_t portOffset) = 0;
    virtual Status writePort(uint8_t card, uint16_t portOffset, uint8_t value) = 0;
    virtual Status zeroWindow(uint8_t card) = 0;
    virtual Result<uint32_t> getCards() = 0;
    virtual Status startT440(uint8_t card) = 0;
    virtual Status stopT440(uint8_t card) = 0;

    // Byte strings for the mailbox exchange: one request each in driver mode.
    virtual Status writeBlock(uint8_t card, uint32_t offset, std::span<const uint8_t> bytes) = 0;
    virtual Status readBlock(uint8_t card, uint32_t offset, std::span<uint8_t> out) = 0;
};

}  // namespace kova::vexa
