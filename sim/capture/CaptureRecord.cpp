/*
 * Turns records into bytes and back, one field at a time, so the layout depends on neither struct
 * padding nor the machine's byte order.
 */
#include "sim/capture/CaptureRecord.h"

#include <algorithm>

namespace kova::sim::capture {

std::vector<uint8_t> encodeRecord(const RecordHeader &header, std::span<const uint8_t> frame) {
    std::vector<uint8_t> out(kRecordHeaderSize + frame.size());
    out[0] = header.version;
    out[1] = static_cast<uint8_t>(kRecordHeaderSize);
    out[2] = header.sender;
    out[3] = header.signals;
    out[4] = header.errors;
    out[5] = header.code;
    // Low byte first: 0x0123 is stored as 0x23 0x01.
    out[6] = static_cast<uint8_t>(header.damagedBits);
    out[7] = static_cast<uint8_t>(header.damagedBits >> 8);
    for (int i = 0; i < 4; ++i) {
        out[8 + i] = static_cast<uint8_t>(header.bitsPerSecond >> (8 * i));
    }
    std::copy(frame.begin(), frame.end(), out.begin() + kRecordHeaderSize);
    return out;
}

std::optional<Record> decodeRecord(std::span<const uint8_t> bytes) {
    // The order matters: the size test guards bytes 0 and 1, and the last two conditions together
    // guarantee the twelve header bytes read below.
    if (bytes.size() < 2 || bytes[0] != kRecordVersion || bytes[1] < kRecordHeaderSize ||
        bytes.size() < bytes[1]) {
        return std::nullopt;
    }
    Record record;
    RecordHeader &h = record.header;
    h.version = bytes[0];
    h.sender = bytes[2];
    h.signals = bytes[3];
    h.errors = bytes[4];
    h.code = bytes[5];
    h.damagedBits = static_cast<uint16_t>(bytes[6] | bytes[7] << 8);
    for (int i = 0; i < 4; ++i) {
        h.bitsPerSecond |= static_cast<uint32_t>(bytes[8 + i]) << (8 * i);
    }
    // The frame starts at the stored length, not at 12: a 14-byte header has its last two bytes
    // skipped. A record that is all header gives an empty frame.
    record.frame.assign(bytes.begin() + bytes[1], bytes.end());
    return record;
}

}  // namespace kova::sim::capture
