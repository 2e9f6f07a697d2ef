#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/protocol/CommandBlock.h"
#include "sim/bsc/BlockCheck.h"
#include "sim/bsc/CodeSet.h"
#include "sim/bsc/Frame.h"

// Takes the bytes a station receives from the line, one at a time, and gives back each frame
// as its last byte arrives.
//
// Between frames the decoder hunts for character sync: two SYNs in a row. Each sync found
// counts as one message sync parsed. Further SYNs are skipped, and the first other character
// tells the frame's kind:
//   ENQ, EOT, NAK                 the one-character frames
//   DLE ACK0|ACK1|WACK|RVI|DISC   the two-character frames
//   STX ENQ                       TTD
//   STX, DLE STX, SOH             a text block, normal, transparent, or with a heading
//   anything else                 a prefix that must end with ENQ (poll, select, identification),
//                                 or, for an identification, with NAK or DLE ACK0
// A control frame or a block ending with ETB or ETX sends the decoder back to the hunt, so the
// trailing PADs and whatever else lies between transmissions are skipped. After an ITB block the
// transmission goes on without new SYNs: the decoder then expects the next block's STX, DLE STX
// or SOH, and takes anything else as the end of the transmission.
//
// In normal text SYNs are fill and dropped; ETX, ETB or ITB ends the block and ENQ aborts it.
// In transparent text only DLE is special: DLE DLE is one DLE of text, DLE ETX/ETB/ITB ends the
// block, DLE SYN is fill, DLE ENQ aborts, and any other character after DLE is a format error.
// The block check that follows the ending character is verified as FrameEncoder.h describes.
namespace kova::bsc {

struct DecoderOptions {
    // The longest heading plus text of one block that is kept; a longer block is read to its
    // end and reported as TooLong, without its text.
    std::size_t maxTextLength = protocol::kMaxBlockData;
    // The longest prefix an ENQ may have; a longer run of characters that is not a known frame
    // is reported as an Unknown frame.
    std::size_t maxEnqPrefix = 15;
};

class FrameDecoder {
  public:
    explicit FrameDecoder(CodeSet code, DecoderOptions options = {});

    CodeSet codeSet() const { return code_; }

    // Takes one received byte; gives the frame this byte completes, if it completes one.
    std::optional<Frame> push(uint8_t byte);
    // Takes received bytes in order; gives every frame they complete.
    std::vector<Frame> push(std::span<const uint8_t> bytes);

    // Drops a partial frame and goes back to hunting for sync, as after a loss of carrier or a
    // receive time-out. The count of syncs is kept.
    void reset();

    // True from the first character of a frame after its sync until the frame is complete,
    // and between the blocks of a transmission that used ITB. A line that falls silent now
    // has cut a frame short.
    bool inFrame() const;

    // The text of the block being received, as far as it has come (empty between blocks and
    // in a heading). Its block check is not known yet.
    std::span<const uint8_t> partialText() const;

    // Message syncs parsed since the decoder was made or the count was cleared.
    uint32_t syncsParsed() const { return syncs_; }
    void clearSyncCount() { syncs_ = 0; }

  private:
    enum class State : uint8_t {
        Hunt,
        Synced,
        AfterStx,
        AfterDle,
        EnqPrefix,
        PrefixAfterDle,
        Heading,
        HeadingAfterDle,
        NormalText,
        TransparentText,
        TransparentAfterDle,
        BlockCheck,
        NextBlock,
        NextBlockAfterDle,
    };

    std::optional<Frame> onSynced(uint8_t byte);
    std::optional<Frame> onAfterDle(uint8_t byte);
    std::optional<Frame> onEnqPrefix(uint8_t byte);
    std::optional<Frame> onHeading(uint8_t byte);
    std::optional<Frame> onNormalText(uint8_t byte);
    std::optional<Frame> onTransparentAfterDle(uint8_t byte);
    std::optional<Frame> onBlockCheck(uint8_t byte);
    std::optional<Frame> onNextBlock(uint8_t byte);

    bool isEnding(uint8_t byte) const;
    bool isControl(uint8_t byte) const;
    void startBlock(bool afterItb);
    void check(uint8_t byte);
    void keep(uint8_t byte, std::vector<uint8_t> &into);
    void endBlock(uint8_t ending);
    Frame control(FrameKind kind);
    Frame finishBlock(FrameStatus status);
    Frame unknown();

    CodeSet code_;
    DecoderOptions options_;
    ControlCharacters cc_;
    State state_ = State::Hunt;
    bool lastWasSyn_ = false;
    uint32_t syncs_ = 0;

    // The frame being built, and the checks of its block. Both checks run until the block's
    // transparency (and so its kind of check) is known.
    Frame frame_;
    BlockCheck crc_{BlockCheckKind::Crc16};
    BlockCheck lrc_{BlockCheckKind::Lrc};
    std::size_t kept_ = 0;
    bool overflow_ = false;
    uint8_t received_[2] = {0, 0};
    std::size_t receivedCount_ = 0;
};

}  // namespace kova::bsc
