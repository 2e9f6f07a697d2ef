/*
 * Turns device requests and replies into flat byte frames and back. The encoders share one builder
 * that lays down five header words and then two runs of bytes. On the receiving side the header is
 * decoded and checked first, the body length is worked out from it, and the body is then split
 * into its two runs. That order matters, because the later steps rely on the header's lengths as
 * already checked.
 */
#include "platform/DeviceFrame.h"

namespace kova::platform {

namespace {

// Shifting puts the low byte first whatever the host's byte order: 0x5152564B goes out as 4B 56 52
// 51.
void putU32(std::vector<uint8_t> &out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Needs four bytes from offset on. Each byte is widened before its shift, since as an int a top
// byte of 0x80 or more would be shifted into the sign bit.
uint32_t getU32(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

std::vector<uint8_t> encode(uint32_t magic, uint32_t word1, uint32_t word2, uint32_t word3,
                            const std::vector<uint8_t> &first, const std::vector<uint8_t> &bulk) {
    std::vector<uint8_t> frame;
    frame.reserve(kFrameHeaderSize + first.size() + bulk.size());
    putU32(frame, magic);
    putU32(frame, word1);
    putU32(frame, word2);
    putU32(frame, word3);
    putU32(frame, static_cast<uint32_t>(bulk.size()));
    frame.insert(frame.end(), first.begin(), first.end());
    frame.insert(frame.end(), bulk.begin(), bulk.end());
    return frame;
}

FrameHeader decode(std::span<const uint8_t, kFrameHeaderSize> bytes) {
    return FrameHeader{getU32(bytes, 0), getU32(bytes, 4), getU32(bytes, 8), getU32(bytes, 12),
                       getU32(bytes, 16)};
}

}  // namespace

std::vector<uint8_t> encodeRequest(const DeviceRequest &request) {
    return encode(kRequestMagic, request.controlCode, static_cast<uint32_t>(request.input.size()),
                  request.outputLength, request.input, request.bulk);
}

std::vector<uint8_t> encodeReply(const DeviceReply &reply) {
    return encode(kReplyMagic, reply.status, reply.bytesReturned,
                  static_cast<uint32_t>(reply.output.size()), reply.output, reply.bulk);
}

std::vector<uint8_t> encodeRingSetup() {
    return encode(kRingSetupMagic, 0, 0, 0, {}, {});
}

bool isRingSetup(std::span<const uint8_t, kFrameHeaderSize> bytes) {
    FrameHeader header = decode(bytes);
    return header.magic == kRingSetupMagic && header.word1 == 0 && header.word2 == 0 &&
           header.word3 == 0 && header.bulkLength == 0;
}

std::optional<FrameHeader> decodeRequestHeader(std::span<const uint8_t, kFrameHeaderSize> bytes) {
    FrameHeader header = decode(bytes);
    // A request's word3 has no bytes behind it; its limit bounds the output size being asked for.
    if (header.magic != kRequestMagic || header.word2 > kMaxBufferLength ||
        header.word3 > kMaxBufferLength || header.bulkLength > kMaxBulkLength) {
        return std::nullopt;
    }
    return header;
}

std::optional<FrameHeader> decodeReplyHeader(std::span<const uint8_t, kFrameHeaderSize> bytes) {
    FrameHeader header = decode(bytes);
    // Here word2 is a count reported to the caller, not a length of bytes in the frame, so it
    // passes without a limit.
    if (header.magic != kReplyMagic || header.word3 > kMaxBufferLength ||
        header.bulkLength > kMaxBulkLength) {
        return std::nullopt;
    }
    return header;
}

// The sum is made in size_t; for a checked header it is at most 65536 + 1048576 = 1114112.
std::size_t requestBodyLength(const FrameHeader &header) {
    return std::size_t{header.word2} + header.bulkLength;
}

std::size_t replyBodyLength(const FrameHeader &header) {
    return std::size_t{header.word3} + header.bulkLength;
}

// The body must hold at least requestBodyLength(header) bytes. With word2 = 4 and bulkLength = 8,
// input takes bytes 0 to 3 and bulk takes bytes 4 to 11.
DeviceRequest requestFromFrame(const FrameHeader &header, std::span<const uint8_t> body) {
    DeviceRequest request;
    request.controlCode = header.word1;
    request.outputLength = header.word3;
    request.input.assign(body.begin(), body.begin() + header.word2);
    request.bulk.assign(body.begin() + header.word2, body.begin() + header.word2 + header.bulkLength);
    return request;
}

DeviceReply replyFromFrame(const FrameHeader &header, std::span<const uint8_t> body) {
    DeviceReply reply;
    reply.status = header.word1;
    reply.bytesReturned = header.word2;
    reply.output.assign(body.begin(), body.begin() + header.word3);
    reply.bulk.assign(body.begin() + header.word3, body.begin() + header.word3 + header.bulkLength);
    return reply;
}

}  // namespace kova::platform
