#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The frames that carry device-control requests and replies over a device socket.
//
// Every multi-byte field is little-endian. A request frame is
//
//   offset 0   u32  magic 0x5152564B ("KVRQ")
//   offset 4   u32  control code
//   offset 8   u32  input length  (bytes of the request buffer that follow the header)
//   offset 12  u32  output length (size of the caller's output buffer)
//   offset 16  u32  bulk length   (data of a block write that follows the input)
//   offset 20       input bytes, then bulk bytes
//
// and a reply frame is
//
//   offset 0   u32  magic 0x5052564B ("KVRP")
//   offset 4   u32  status (0 success, otherwise a Windows error number)
//   offset 8   u32  bytes returned
//   offset 12  u32  output length (bytes of the output buffer that follow the header)
//   offset 16  u32  bulk length   (data of a block read that follows the output)
//   offset 20       output bytes, then bulk bytes
//
// A client that wants a shared request ring (DeviceRing.h) sends, as its first frame, the
// set-up frame: magic 0x5352564B ("KVRS") and four zero words. The server answers it with a
// reply frame without output or bulk data: status 0 with the ring's descriptor passed
// beside it, or a nonzero status when it gives no ring (the socket carries the requests
// then). A set-up frame anywhere else is malformed.
//
// Limits: input and output buffers at most kMaxBufferLength bytes each, bulk data at most
// kMaxBulkLength bytes. A header that breaks a limit or carries the wrong magic is malformed;
// the server answers it with status kInvalidData (13) and drops the connection, since the
// rest of the stream can no longer be framed.
namespace kova::platform {

inline constexpr uint32_t kRequestMagic = 0x5152564B;
inline constexpr uint32_t kReplyMagic = 0x5052564B;
inline constexpr uint32_t kRingSetupMagic = 0x5352564B;
inline constexpr std::size_t kFrameHeaderSize = 20;
inline constexpr uint32_t kMaxBufferLength = 64 * 1024;
inline constexpr uint32_t kMaxBulkLength = 1024 * 1024;

struct DeviceRequest {
    uint32_t controlCode = 0;
    std::vector<uint8_t> input;
    uint32_t outputLength = 0;
    std::vector<uint8_t> bulk;
};

struct DeviceReply {
    uint32_t status = 0;
    uint32_t bytesReturned = 0;
    std::vector<uint8_t> output;
    std::vector<uint8_t> bulk;
};

struct FrameHeader {
    uint32_t magic = 0;
    uint32_t word1 = 0;  // control code / status
    uint32_t word2 = 0;  // input length / bytes returned
    uint32_t word3 = 0;  // output length
    uint32_t bulkLength = 0;
};

std::vector<uint8_t> encodeRequest(const DeviceRequest &request);
std::vector<uint8_t> encodeReply(const DeviceReply &reply);

// Decodes a header; nothing when the magic is not the expected one or a limit is broken.
std::optional<FrameHeader> decodeRequestHeader(std::span<const uint8_t, kFrameHeaderSize> bytes);
std::optional<FrameHeader> decodeReplyHeader(std::span<const uint8_t, kFrameHeaderSize> bytes);

std::vector<uint8_t> encodeRingSetup();
bool isRingSetup(std::span<const uint8_t, kFrameHeaderSize> bytes);

// Bytes that follow a valid header.
std::size_t requestBodyLength(const FrameHeader &header);
std::size_t replyBodyLength(const FrameHeader &header);

DeviceRequest requestFromFrame(const FrameHeader &header, std::span<const uint8_t> body);
DeviceReply replyFromFrame(const FrameHeader &header, std::span<const uint8_t> body);

}  // namespace kova::platform
