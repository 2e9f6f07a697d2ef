/*
 * Converts between window addresses and register values through one table, so encoding and
 * decoding cannot disagree about a segment's code.
 */
#include "sim/WindowEncoding.h"

namespace kova::sim {

namespace {

struct SegmentCode {
    uint32_t segment;  // address >> 16
    uint8_t t380;
    uint8_t t310;
};

constexpr SegmentCode kCodes[] = {
    {0x0A, 0x00, 0x10},
    {0x0C, 0x10, 0x20},
    {0x0D, 0x08, 0x00},
    {0x0E, 0x18, 0x30},
};

const SegmentCode *codeFor(uint32_t address) {
    for (const SegmentCode &code : kCodes) {
        // The segment test sees only bits 16-23; the second test keeps 0x010D0000 from passing as
        // 0xD0000.
        if (code.segment == ((address >> 16) & 0xFF) && (address >> 24) == 0) {
            return &code;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<uint8_t> encodeT380Window(uint32_t address) {
    const SegmentCode *code = codeFor(address);
    if (code == nullptr) {
        return std::nullopt;
    }
    // The mask also lets address bit 16 through as bit 3. It is set only in segment D, whose code
    // 0x08 has that bit already. 0xCA000 gives 0x10 | 5 = 0x15.
    return static_cast<uint8_t>(code->t380 | ((address >> 13) & 0x0F));
}

std::optional<uint8_t> encodeT310Window(uint32_t address) {
    const SegmentCode *code = codeFor(address);
    if (code == nullptr) {
        return std::nullopt;
    }
    // Address bit 12 lands on the enable bit, which is set anyway.
    return static_cast<uint8_t>(code->t310 | ((address >> 12) & 0x0F) | 0x01);
}

uint32_t decodeT380Window(uint8_t value) {
    for (const SegmentCode &code : kCodes) {
        if (code.t380 == (value & 0x18)) {
            return (code.segment << 16) | (uint32_t{value & 0x07u} << 13);
        }
    }
    return 0;  // not reached: the four codes cover bits 3-4
}

std::optional<uint32_t> decodeT310Window(uint8_t value) {
    if ((value & 0x01) == 0) {
        return std::nullopt;
    }
    for (const SegmentCode &code : kCodes) {
        if (code.t310 == (value & 0x30)) {
            // Bits 1-3 shifted by 12 become address bits 13-15: 0x2B gives 0xC0000 | 0xA000 =
            // 0xCA000.
            return (code.segment << 16) | (uint32_t{value & 0x0Eu} << 12);
        }
    }
    return std::nullopt;  // not reached: the four codes cover bits 4-5
}

bool validWindowAddress(uint32_t address) {
    // The encoders ignore misalignment, so it has to be caught here.
    return (address & 0x1FFF) == 0 && codeFor(address) != nullptr;
}

}  // namespace kova::sim
