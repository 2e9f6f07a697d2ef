/*
 * Builds the card's whole 64 KB memory as one array, copies it through the 8 KB window, and starts
 * the processor only after every page has been written.
 */
#include "bench/LoadedIsaCard.h"

#include <algorithm>
#include <vector>

#include "firmware/ImageFormat.h"

namespace kova::bench {

namespace {

constexpr uint32_t kPageSize = 8192;

std::vector<uint8_t> firmwareMemory() {
    std::vector<uint8_t> memory(0x10000, 0);
    for (const firmware::NamedImage &named : firmware::releaseImages()) {
        if (named.fileName == "bsc.310") {
            auto image = *firmware::buildImage(named.spec);
            std::copy(image.begin(), image.end(), memory.begin() + firmware::kLoadOffset);
        }
    }
    // Opcode 0xC3 takes its target low byte first, so 00 01 jumps to 0x0100.
    for (uint32_t at : {0x0000u, 0x0066u}) {
        memory[at] = 0xC3;
        memory[at + 1] = 0x00;
        memory[at + 2] = 0x01;
    }
    return memory;
}

}  // namespace

bool loadFirmwareOnIsaCard(hw::Bus &bus, hw::PhysAddr window, uint16_t ioPort) {
    auto mapped = bus.map(window, kPageSize);
    if (!mapped) {
        return false;
    }
    const auto memory = firmwareMemory();
    const uint16_t pagePort = static_cast<uint16_t>(ioPort + 2);
    // 65536 / 8192 gives pages 0 to 7; page 3, for instance, carries bytes 0x6000 to 0x7FFF. Each
    // page is selected before the window is written.
    for (uint8_t page = 0; page < memory.size() / kPageSize; ++page) {
        if (!bus.portWrite(pagePort, page) ||
            !mapped->writeBytes(0, {memory.data() + page * kPageSize, kPageSize})) {
            return false;
        }
    }
    // The mailbox page stays selected; 0x06 on the control port starts the processor.
    return bus.portWrite(pagePort, 7).ok() && bus.portWrite(ioPort, 0x06).ok();
}

}  // namespace kova::bench
