#pragma once

#include <cstdint>

namespace kova::munto {

// The library calls the debugger makes, behind a small interface so that the debugger can
// run against the API library (VexaCard) or against card memory held in a test.
// Results are those of the library calls of the same names; the debugger does not check the
// results of its reads and writes, so a failed read shows whatever the library returned.
class CardAccess {
  public:
    virtual ~CardAccess() = default;

    // VEXASetup: 0 when the driver cannot be opened.
    virtual int setup() = 0;
    // VEXACleanup.
    virtual int cleanup() = 0;
    // VEXARegisterCard: 2 first user, 1 further user, 0 refused.
    virtual int registerCard(unsigned card) = 0;
    // VEXADeregisterCard.
    virtual int deregisterCard(unsigned card) = 0;
    // VEXAReadByte / VEXAWriteByte at a card offset.
    virtual uint8_t readByte(unsigned card, uint32_t offset) = 0;
    virtual void writeByte(unsigned card, uint32_t offset, uint8_t value) = 0;
    // VEXAReadPortByte / VEXAWritePortByte at a port offset (0 to 3).
    virtual uint8_t readPort(unsigned card, uint32_t portOffset) = 0;
    virtual void writePort(unsigned card, uint32_t portOffset, uint8_t value) = 0;
};

}  // namespace kova::munto
