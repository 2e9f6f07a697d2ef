/*
 * Forwards each CardAccess call to the matching function of the C library and keeps no state of
 * its own. Results of setup, cleanup and registration pass through unchanged, while bytes read are
 * narrowed to eight bits.
 */
#include "tools/munto/VexaCard.h"

#include "lib/include/vexa32mc.h"

namespace kova::munto {

namespace {
// Keeps the low byte, so 0x103 addresses card 3.
int cardArgument(unsigned card) {
    return static_cast<int>(card & 0xFF);
}
}  // namespace

int VexaCard::setup() {
    return VEXASetup();
}

int VexaCard::cleanup() {
    return VEXACleanup();
}

int VexaCard::registerCard(unsigned card) {
    return VEXARegisterCard(cardArgument(card));
}

int VexaCard::deregisterCard(unsigned card) {
    return VEXADeregisterCard(cardArgument(card));
}

uint8_t VexaCard::readByte(unsigned card, uint32_t offset) {
    return static_cast<uint8_t>(VEXAReadByte(cardArgument(card), offset));
}

void VexaCard::writeByte(unsigned card, uint32_t offset, uint8_t value) {
    VEXAWriteByte(cardArgument(card), offset, value);
}

uint8_t VexaCard::readPort(unsigned card, uint32_t portOffset) {
    return static_cast<uint8_t>(VEXAReadPortByte(cardArgument(card), portOffset));
}

void VexaCard::writePort(unsigned card, uint32_t portOffset, uint8_t value) {
    VEXAWritePortByte(cardArgument(card), portOffset, value);
}

}  // namespace kova::munto
