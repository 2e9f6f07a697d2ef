/*
 * Passes the loader's card operations straight to libvexa32mc. It keeps no state and adds no
 * checks or retries, so a result reaches the caller as the library gave it, except that byte and
 * port reads are cut to eight bits.
 */
#include "tools/galvor/VexaCardApi.h"

#include "vexa32mc.h"

namespace kova::galvor {

int VexaCardApi::setup() {
    return VEXASetup();
}
int VexaCardApi::cleanup() {
    return VEXACleanup();
}
int VexaCardApi::prepareForLoading(uint8_t card) {
    return VEXAPrepareForLoading(card);
}
int VexaCardApi::loadComplete(uint8_t card) {
    return VEXALoadComplete(card);
}

uint8_t VexaCardApi::readByte(uint8_t card, uint32_t offset) {
    // Only the low eight bits survive: 0x1F0 would arrive as 0xF0, so a caller cannot tell a wider
    // result from data.
    return static_cast<uint8_t>(VEXAReadByte(card, offset));
}

int VexaCardApi::writeByte(uint8_t card, uint32_t offset, uint8_t value) {
    return VEXAWriteByte(card, offset, value);
}

uint8_t VexaCardApi::readPort(uint8_t card, uint16_t port) {
    return static_cast<uint8_t>(VEXAReadPortByte(card, port));
}

int VexaCardApi::writePort(uint8_t card, uint16_t port, uint8_t value) {
    return VEXAWritePortByte(card, port, value);
}

int VexaCardApi::zeroWindow(uint8_t card) {
    return VEXAZeroWindow(card);
}
uint32_t VexaCardApi::getCards() {
    return VEXAGetCards();
}
int VexaCardApi::startT440(uint8_t card) {
    return VEXAStartT440(card);
}
int VexaCardApi::stopT440(uint8_t card) {
    return VEXAStopT440(card);
}

uint8_t VexaCardApi::control(protocol::CommandBlock &block, uint8_t card) {
    return VEXAControl(block.raw(), card);
}

}  // namespace kova::galvor
