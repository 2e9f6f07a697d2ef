#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a machine file describes: the buses, the cards plugged in, other PCI devices, the
// lines between cards and the ranges other drivers hold. sim/README.md documents every key.
namespace kova::sim {

enum class CardModel { T310A, T310E, T320, T380, T440 };

const char *modelName(CardModel model);

// The processor clocks a Z80 card can have, as the loader's CPU speed table names them.
// The index is the table's CPU speed index.
struct ClockSpeed {
    unsigned index = 3;  // 8.00 MHz
};
const char *clockText(ClockSpeed speed);

struct IsaCardConfig {
    std::string name;
    CardModel model = CardModel::T380;
    uint16_t ioPort = 0;
    uint32_t window = 0;  // physical address of the window at power-on
    ClockSpeed clock;
    bool serialChipOk = true;
    bool failMap = false;  // mapping a range that overlaps the window fails
};

// T440 ranges, as fault knobs name them.
enum T440Range : unsigned { kRangeMemory = 1, kRangeRegisters = 2, kRangeControl = 4 };

struct T440Config {
    std::string name;
    uint32_t bus = 0;
    uint32_t slot = 0;
    unsigned cpus = 2;
    std::optional<uint32_t> memtestFailAt;  // this byte of each CPU's memory is faulty
    unsigned failTranslate = 0;             // T440Range bits
    unsigned failMap = 0;                   // T440Range bits
};

struct PciDeviceConfig {
    std::string name;
    uint32_t bus = 0;
    uint32_t slot = 0;
    uint16_t vendor = 0;
    uint16_t device = 0;
};

struct LineConfig {
    std::string name;
    std::vector<std::string> ends;  // card names; a T440 CPU is "card.A" or "card.B"
    uint32_t clockBps = 9600;
    double errorRate = 0.0;
    // The character code of the line's TCP end, if it has one ("tcp-listen ..." or
    // "tcp-connect ..." in ends): the peer's stream is scanned for the control characters
    // of this code.
    bool tcpAscii = false;
    std::string capture;  // a file to capture the line's traffic into from the start, or empty
};

struct AddressRange {
    uint64_t first = 0;
    uint64_t last = 0;  // inclusive
};

struct MachineConfig {
    unsigned pciBuses = 1;
    uint64_t pciBusOffset = 0;  // physical address = bus address + offset
    std::vector<IsaCardConfig> isaCards;
    std::vector<T440Config> t440Cards;
    std::vector<PciDeviceConfig> devices;
    std::vector<LineConfig> lines;
    std::vector<AddressRange> reservedPorts;
    std::vector<AddressRange> reservedMemory;
};

}  // namespace kova::sim
