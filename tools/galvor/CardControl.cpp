// The ports of the ISA cards by adapter type: processor halt and start, the page register
// and the window base; and the T380's presence test.
#include "tools/galvor/Loader.h"

namespace kova::galvor {

namespace {

constexpr uint16_t kControlPort = 0;
constexpr uint16_t kWindowPort = 1;
constexpr uint16_t kPagePort = 2;
constexpr uint16_t kRunPort = 3;

struct SegmentCode {
    uint8_t segment;
    uint8_t t380;
    uint8_t t310;
};
constexpr SegmentCode kSegmentCodes[] = {
    {0x0A, 0x00, 0x10}, {0x0C, 0x10, 0x20}, {0x0D, 0x08, 0x00}, {0x0E, 0x18, 0x30}};

}  // namespace

uint16_t Loader::SelectPage(uint32_t offset, uint8_t runBit) {
    // A load refuses a window size of 0 before anything is written; this guard only keeps a
    // caller of the step on its own from dividing by it.
    if (windowSize_ == 0) {
        return 0;
    }
    const uint32_t o = offset & 0xFFFF;
    const auto page = static_cast<uint8_t>(o / windowSize_);
    if (page != lastPage_) {
        writePageRegister(page, runBit);
        lastPage_ = page;
    }
    return static_cast<uint16_t>(o % windowSize_);
}

void Loader::writePageRegister(uint8_t page, uint8_t runBit) {
    if (adapter_ == Adapter::T320) {
        // The T320 keeps its page in bits 4 to 6 of the control port; bit 1 is always set and
        // bit 0 keeps the processor running.
        cards_.writePort(card_, kControlPort, static_cast<uint8_t>(page * 16 + runBit + 0x02));
    } else {
        cards_.writePort(card_, kPagePort, page);
    }
}

int Loader::SetWindowBase(uint32_t address) {
    const uint8_t segment = (address >> 16) & 0xFF;
    for (const SegmentCode &code : kSegmentCodes) {
        if (code.segment != segment) {
            continue;
        }
        uint8_t value;
        if (adapter_ == Adapter::T380) {
            value = static_cast<uint8_t>(code.t380 | ((address >> 13) & 0x0F));
        } else {
            value = static_cast<uint8_t>(code.t310 | ((address >> 12) & 0x0F) | 0x01);
        }
        cards_.writePort(card_, kWindowPort, value);
        return 1;
    }
    return 0;
}

void Loader::HaltCpu() {
    switch (adapter_) {
        case Adapter::T380:
            cards_.writePort(card_, kControlPort, 0x00);
            cards_.writePort(card_, kControlPort, 0x04);
            break;
        case Adapter::T310A:
            cards_.writePort(card_, kControlPort, 0x08);
            break;
        case Adapter::T310E:
            cards_.writePort(card_, kRunPort, 0x00);
            cards_.writePort(card_, kControlPort, 0x02);
            break;
        case Adapter::T320:
            cards_.writePort(card_, kControlPort, 0x00);
            cards_.writePort(card_, kControlPort, 0x02);
            break;
        case Adapter::T440:
            cards_.stopT440(card_);
            break;
    }
}

void Loader::StartCpu() {
    switch (adapter_) {
        case Adapter::T380:
            cards_.writePort(card_, kControlPort, 0x06);
            break;
        case Adapter::T310A:
            cards_.writePort(card_, kControlPort, 0x10);
            cards_.writePort(card_, kControlPort, 0x00);
            break;
        case Adapter::T310E:
            cards_.writePort(card_, kRunPort, 0x01);
            break;
        case Adapter::T320:
            cards_.writePort(card_, kControlPort, 0x03);
            break;
        case Adapter::T440:
            cards_.startT440(card_);
            break;
    }
}

int Loader::CheckCardPresent() {
    return cards_.readPort(card_, kPagePort) == 0x11 ? 1 : 0;
}

}  // namespace kova::galvor
