#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/bsc/CodeSet.h"
#include "sim/bsc/Frame.h"

// Turns frames into the bytes a station sends on the line.
//
// Every transmission is: leadingPads PADs (0x55), two SYNs and additionalSyns more, the frame,
// then trailingPads PADs (0xFF). A text transmission is one or more blocks; every block but
// the last ends with ITB and carries its own block check, and the transmission goes on with the
// next block without new SYNs.
//
// Text block layout and block check (see BlockCheck.h for the two checks):
//   normal       [SOH heading] STX text ETX|ETB|ITB check
//   transparent  [SOH heading] DLE STX text DLE ETX|ETB|ITB check,
//                with every DLE of the text sent twice
// The check covers the bytes after the SOH or STX that starts the transmission, up to and
// including the ending character. It excludes SYN fill and the control DLEs of transparent
// text (of a doubled DLE one counts, as text). A block that follows an ITB starts its check
// afresh and includes its own SOH or STX. Normal ASCII blocks carry the LRC, every other block
// the CRC-16.
namespace kova::bsc {

struct FrameOptions {
    uint8_t leadingPads = 1;     // PADs before the SYNs
    uint8_t additionalSyns = 0;  // SYNs beyond the two every transmission starts with
    uint8_t trailingPads = 1;    // PADs after the last character
};

// Whether bytes can be sent as normal text: it must hold no SYN (it would be taken for fill),
// no ETX, ETB or ITB (they would end the block) and no ENQ (it would abort it). A heading
// must, in addition, hold no STX and no DLE, which would start the text.
bool canSendAsNormalText(CodeSet code, std::span<const uint8_t> text);
bool canSendAsHeading(CodeSet code, std::span<const uint8_t> heading);
// Whether bytes can stand before an ENQ (poll and select addresses, an identification): they
// must hold no control character of the code.
bool canSendAsEnqPrefix(CodeSet code, std::span<const uint8_t> prefix);

class FrameEncoder {
  public:
    explicit FrameEncoder(CodeSet code, FrameOptions options = {});

    CodeSet codeSet() const { return code_; }
    const FrameOptions &options() const { return options_; }

    // A control frame: ENQ, EOT, NAK, ACK0, ACK1, WACK, RVI, TTD or DISC. Text and Unknown are
    // not control frames and give an empty result (nothing to send).
    std::vector<uint8_t> control(FrameKind kind) const;
    // ENQ after a prefix; nothing when the prefix cannot be sent (canSendAsEnqPrefix).
    std::optional<std::vector<uint8_t>> enq(std::span<const uint8_t> prefix) const;
    // A control frame after a prefix, as a station's identification stands before ENQ, NAK or
    // DLE ACK0 on a switched line; nothing when the prefix cannot be sent (canSendAsEnqPrefix).
    // Text and Unknown give an empty transmission.
    std::optional<std::vector<uint8_t>> withPrefix(FrameKind kind,
                                                   std::span<const uint8_t> prefix) const;

    // A text transmission: the blocks in order, all but the last ending with ITB, the last with
    // `end`. Nothing when there is no block, or a normal block or a heading holds a byte it
    // cannot carry (see canSendAsNormalText).
    std::optional<std::vector<uint8_t>> text(std::span<const TextBlock> blocks, TextEnd end) const;
    std::optional<std::vector<uint8_t>> text(const TextBlock &block, TextEnd end) const {
        return text(std::span<const TextBlock>(&block, 1), end);
    }

  private:
    void beginTransmission(std::vector<uint8_t> &out) const;
    void endTransmission(std::vector<uint8_t> &out) const;
    void appendBlock(std::vector<uint8_t> &out, const TextBlock &block, TextEnd end,
                     bool first) const;

    CodeSet code_;
    FrameOptions options_;
    ControlCharacters cc_;
};

}  // namespace kova::bsc
