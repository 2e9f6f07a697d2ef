#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/line/LineTap.h"

// One record of a line capture: a small header that says how a frame crossed the line, then
// the frame's bytes exactly as they crossed it (PADs, SYNs, text, DLE stuffing, block check).
// A capture is a pcap file of link type USER0 (147); each pcap record holds one of these.
//
//   offset  size  field
//   0       1     version, 1
//   1       1     header length in bytes (12 in version 1); the frame's bytes follow it
//   2       1     sender: index of the sending end in the line's "ends" (0 is the first)
//   3       1     modem signals when the transmission was sent (Signal bits)
//   4       1     errors (Error bits)
//   5       1     code the frame was cut in: 0 EBCDIC, 1 ASCII, 0xFF no frame was found
//   6       2     bits the line damaged in the whole transmission, little-endian, at most
//                 0xFFFF
//   8       4     bit rate of the transmission, little-endian
//
// The pcap time stamp of a record is the machine time (from the machine's start, as seconds
// since the epoch) at which the frame's first bit went onto the line. A reader takes the
// header length from byte 1, so a later version may append fields.
namespace kova::sim::capture {

inline constexpr uint32_t kLinkTypeUser0 = 147;
inline constexpr uint8_t kRecordVersion = 1;
inline constexpr std::size_t kRecordHeaderSize = 12;

// The modem signals are recorded as the line reports them (sim/line/LineTap.h).
enum Signal : uint8_t {
    kSignalSenderDtr = line::kSenderDtr,              // 0x01
    kSignalSenderCts = line::kSenderCts,              // 0x02
    kSignalSenderCarrier = line::kSenderCarrier,      // 0x04
    kSignalReceiverListens = line::kReceiverListens,  // 0x08
};

enum Error : uint8_t {
    kErrorDamaged = 0x01,   // the line's error rate damaged bits of the transmission
    kErrorLost = 0x02,      // the line was cut: no end received it
    kErrorRejected = 0x04,  // the frame as received is not good (block check, format, length),
                            // so the receiving end rejects it
    kErrorNoFrame = 0x08,   // no whole frame was found in these bytes
};

inline constexpr uint8_t kCodeEbcdic = 0;
inline constexpr uint8_t kCodeAscii = 1;
inline constexpr uint8_t kCodeNone = 0xFF;

struct RecordHeader {
    uint8_t version = kRecordVersion;
    uint8_t sender = 0;
    uint8_t signals = 0;
    uint8_t errors = 0;
    uint8_t code = kCodeNone;
    uint16_t damagedBits = 0;
    uint32_t bitsPerSecond = 0;

    bool operator==(const RecordHeader &) const = default;
};

// The header followed by the frame's bytes.
std::vector<uint8_t> encodeRecord(const RecordHeader &header, std::span<const uint8_t> frame);

struct Record {
    RecordHeader header;
    std::vector<uint8_t> frame;
};

// Nothing when the bytes are shorter than their header says or the version is unknown.
std::optional<Record> decodeRecord(std::span<const uint8_t> bytes);

}  // namespace kova::sim::capture
