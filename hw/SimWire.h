#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hw/Mapping.h"
#include "hw/Resources.h"

// The requests a bus client sends to kovasim over its socket run/kova/machine/bus, one device
// frame each (platform/DeviceFrame.h). The control code says what is asked; the input holds
// the fields below, little-endian at fixed offsets. A refused request is answered with a
// nonzero status (a Windows error number) and the reason as text in the output.
//
//   code  request             input                                       output
//   0x01  port read           u16 port                                    u8 value
//   0x02  port write          u16 port, u8 value                          -
//   0x03  device read         u64 address, u8 width (1 or 4)              u32 value
//   0x04  device write        u64 address, u8 width, u32 value            -
//   0x05  PCI configuration   u32 bus, u32 slot                           0 or 256 bytes
//   0x06  translate           u32 bus, u64 bus address                    u64 physical address
//   0x07  check mapping       u64 base, u64 length                        -
//   0x08  claim               u32 owner, u32 count, count x 22 bytes:     u8 conflict, text
//                             u8 kind, u8 interface, u32 bus number,
//                             u64 start, u64 length
//   0x10  list cards          -                                           text, a line a card
//   0x11  dump memory         u32 offset, u32 length, card name           bulk: the bytes
//   0x12  stray accesses      -                                           u64 memory, u64 ports
//   0x13  line fault          u8 action, u32 value, line or end name      -
//                             actions: 1 cut, 2 mend, 3 error rate (value in parts per
//                             billion), 4 hold a modem signal low, 5 let it follow the line
//                             (value 0 DCD, 1 CTS)
//   0x18  line capture        u8 action, u8 name length, line name,        -
//                             file path (the rest); actions: 1 start
//                             writing the line's capture into the file
//                             (an absolute path), 2 stop it (no path)
//   0x1C  TCP line ends       -                                           text, a line an end
namespace kova::hw::simwire {

enum Code : uint32_t {
    kPortRead = 0x01,
    kPortWrite = 0x02,
    kDeviceRead = 0x03,
    kDeviceWrite = 0x04,
    kPciConfig = 0x05,
    kTranslate = 0x06,
    kCheckMapping = 0x07,
    kClaim = 0x08,
    kListCards = 0x10,
    kDumpMemory = 0x11,
    kStrays = 0x12,
    kLineFault = 0x13,
    kLineCapture = 0x18,
    kTcpEnds = 0x1C,
};

inline constexpr uint32_t kMaxClaimRanges = 256;
inline constexpr uint32_t kMaxDumpLength = 0x40000;

struct PortArgs {
    uint16_t port = 0;
    uint8_t value = 0;
};
struct DeviceArgs {
    PhysAddr address = 0;
    uint8_t width = 1;
    uint32_t value = 0;
};
struct BusArgs {
    uint32_t bus = 0;
    uint64_t value = 0;  // slot or bus address
};
struct RangeArgs {
    PhysAddr base = 0;
    uint64_t length = 0;
};
struct ClaimArgs {
    uint32_t owner = 0;
    ResourceList list;
};
struct DumpArgs {
    uint32_t offset = 0;
    uint32_t length = 0;
    std::string card;
};
struct LineFaultArgs {
    enum Action : uint8_t { kCut = 1, kMend = 2, kErrorRate = 3, kHoldLow = 4, kFollow = 5 };
    uint8_t action = kCut;
    uint32_t value = 0;
    std::string name;
};
struct CaptureArgs {
    enum Action : uint8_t { kStart = 1, kStop = 2 };
    uint8_t action = kStart;
    std::string line;
    std::string file;
};
struct StrayCounts {
    uint64_t memory = 0;
    uint64_t ports = 0;
};

std::vector<uint8_t> encodePort(const PortArgs &args, bool withValue);
std::vector<uint8_t> encodeDevice(const DeviceArgs &args, bool withValue);
std::vector<uint8_t> encodePciConfig(uint32_t bus, uint32_t slot);
std::vector<uint8_t> encodeTranslate(uint32_t bus, uint64_t busAddress);
std::vector<uint8_t> encodeRange(const RangeArgs &args);
std::vector<uint8_t> encodeClaim(const ClaimArgs &args);
std::vector<uint8_t> encodeDump(const DumpArgs &args);
std::vector<uint8_t> encodeU32(uint32_t value);
std::vector<uint8_t> encodeU64(uint64_t value);
std::vector<uint8_t> encodeClaimAnswer(const ClaimAnswer &answer);
std::vector<uint8_t> encodeStrays(const StrayCounts &counts);
std::vector<uint8_t> encodeLineFault(const LineFaultArgs &args);
std::vector<uint8_t> encodeCapture(const CaptureArgs &args);

// Decoders answer nothing when the input is not exactly what the code needs.
std::optional<PortArgs> decodePort(std::span<const uint8_t> in, bool withValue);
std::optional<DeviceArgs> decodeDevice(std::span<const uint8_t> in, bool withValue);
std::optional<BusArgs> decodeBusArgs(std::span<const uint8_t> in, bool wideValue);
std::optional<RangeArgs> decodeRange(std::span<const uint8_t> in);
std::optional<ClaimArgs> decodeClaim(std::span<const uint8_t> in);
std::optional<DumpArgs> decodeDump(std::span<const uint8_t> in);
std::optional<uint32_t> decodeU32(std::span<const uint8_t> in);
std::optional<uint64_t> decodeU64(std::span<const uint8_t> in);
std::optional<ClaimAnswer> decodeClaimAnswer(std::span<const uint8_t> in);
std::optional<StrayCounts> decodeStrays(std::span<const uint8_t> in);
std::optional<LineFaultArgs> decodeLineFault(std::span<const uint8_t> in);
std::optional<CaptureArgs> decodeCapture(std::span<const uint8_t> in);

}  // namespace kova::hw::simwire
