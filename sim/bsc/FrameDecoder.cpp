/*
 * Turns line bytes into frames with a state machine that takes one byte at a time. It hunts for
 * two SYNs in a row, lets the next character choose between a control sequence, a prefix and a
 * text block, and returns a frame on the byte that completes it. Text passes through startBlock(),
 * check() and keep(), then endBlock() and the block check. After a frame the decoder hunts for a
 * new sync, except after an ITB block, which another block may follow directly.
 */
#include "sim/bsc/FrameDecoder.h"

#include <utility>

namespace kova::bsc {

FrameDecoder::FrameDecoder(CodeSet code, DecoderOptions options)
    : code_(code), options_(options), cc_(controlCharacters(code)) {}

// The sync count is left alone, and the running checks need no clearing because startBlock()
// resets them.
void FrameDecoder::reset() {
    state_ = State::Hunt;
    lastWasSyn_ = false;
    frame_ = Frame{};
    kept_ = 0;
    overflow_ = false;
    receivedCount_ = 0;
}

// The wait for another block after an ITB counts as being in a frame.
bool FrameDecoder::inFrame() const {
    return state_ != State::Hunt && state_ != State::Synced;
}

// The span looks into the frame being built, so it must not be kept across another push() or
// reset(). A heading in progress gives an empty span.
std::span<const uint8_t> FrameDecoder::partialText() const {
    switch (state_) {
        case State::NormalText:
        case State::TransparentText:
        case State::TransparentAfterDle:
        case State::BlockCheck:
            return frame_.text;
        default:
            return {};
    }
}

// State carries over between calls, so a frame may be split anywhere across them.
std::vector<Frame> FrameDecoder::push(std::span<const uint8_t> bytes) {
    std::vector<Frame> frames;
    for (uint8_t b : bytes) {
        if (auto frame = push(b)) {
            frames.push_back(std::move(*frame));
        }
    }
    return frames;
}

std::optional<Frame> FrameDecoder::push(uint8_t byte) {
    switch (state_) {
        case State::Hunt:
            // The SYNs must be adjacent: any other byte between them clears the flag and the hunt
            // starts over.
            if (byte == cc_.syn && lastWasSyn_) {
                ++syncs_;
                lastWasSyn_ = false;
                state_ = State::Synced;
            } else {
                lastWasSyn_ = byte == cc_.syn;
            }
            return std::nullopt;
        case State::Synced:
            return onSynced(byte);
        case State::AfterStx:
            if (byte == cc_.enq) {
                return control(FrameKind::Ttd);
            }
            if (byte == cc_.syn) {
                return std::nullopt;
            }
            // This byte already belongs to the text, so it is processed again as such; an ETX here
            // ends an empty block.
            state_ = State::NormalText;
            return onNormalText(byte);
        case State::AfterDle:
            return onAfterDle(byte);
        case State::EnqPrefix:
            return onEnqPrefix(byte);
        case State::PrefixAfterDle:
            return byte == cc_.ack0 ? control(FrameKind::Ack0) : unknown();
        case State::Heading:
            return onHeading(byte);
        case State::HeadingAfterDle:
        case State::NextBlockAfterDle:
            // After a heading a block is already open and is returned as bad text. After an ITB
            // none has been started, so the result is an unknown frame.
            if (byte != cc_.stx) {
                return state_ == State::HeadingAfterDle ? finishBlock(FrameStatus::BadFormat)
                                                        : unknown();
            }
            if (state_ == State::NextBlockAfterDle) {
                startBlock(true);
            }
            // Follows startBlock(), which would wipe it. The STX counts here because it does not
            // open the transmission; its DLE is left out.
            check(byte);
            frame_.transparent = true;
            state_ = State::TransparentText;
            return std::nullopt;
        case State::NormalText:
            return onNormalText(byte);
        case State::TransparentText:
            // In transparent text only DLE is special; a bare SYN or ETX is data.
            if (byte == cc_.dle) {
                state_ = State::TransparentAfterDle;
            } else {
                check(byte);
                keep(byte, frame_.text);
            }
            return std::nullopt;
        case State::TransparentAfterDle:
            return onTransparentAfterDle(byte);
        case State::BlockCheck:
            return onBlockCheck(byte);
        case State::NextBlock:
            return onNextBlock(byte);
    }
    return std::nullopt;
}

std::optional<Frame> FrameDecoder::onSynced(uint8_t byte) {
    if (byte == cc_.syn) {
        return std::nullopt;
    }
    if (byte == cc_.soh) {
        // The SOH or STX that opens a transmission is not added to the check.
        startBlock(false);
        frame_.hasHeading = true;
        state_ = State::Heading;
        return std::nullopt;
    }
    if (byte == cc_.stx) {
        startBlock(false);
        state_ = State::AfterStx;
        return std::nullopt;
    }
    if (byte == cc_.dle) {
        state_ = State::AfterDle;
        return std::nullopt;
    }
    if (byte == cc_.enq) {
        return control(FrameKind::Enq);
    }
    if (byte == cc_.eot) {
        return control(FrameKind::Eot);
    }
    if (byte == cc_.nak) {
        return control(FrameKind::Nak);
    }
    if (isControl(byte)) {
        return unknown();
    }
    // An ordinary character right after the sync can only be a prefix, which must lead to ENQ, NAK
    // or DLE ACK0.
    frame_ = Frame{};
    frame_.text.push_back(byte);
    state_ = State::EnqPrefix;
    return std::nullopt;
}

std::optional<Frame> FrameDecoder::onAfterDle(uint8_t byte) {
    if (byte == cc_.ack0) {
        return control(FrameKind::Ack0);
    }
    if (byte == cc_.ack1) {
        return control(FrameKind::Ack1);
    }
    if (byte == cc_.wack) {
        return control(FrameKind::Wack);
    }
    if (byte == cc_.rvi) {
        return control(FrameKind::Rvi);
    }
    if (byte == cc_.disc) {
        return control(FrameKind::Disc);
    }
    if (byte == cc_.stx) {
        startBlock(false);
        frame_.transparent = true;
        state_ = State::TransparentText;
        return std::nullopt;
    }
    return unknown();
}

std::optional<Frame> FrameDecoder::onEnqPrefix(uint8_t byte) {
    if (byte == cc_.enq) {
        return control(FrameKind::Enq);
    }
    if (byte == cc_.nak) {
        return control(FrameKind::Nak);
    }
    if (byte == cc_.dle) {
        state_ = State::PrefixAfterDle;
        return std::nullopt;
    }
    if (byte == cc_.syn) {
        // Not a prefix after all; this SYN may be the start of the next sync.
        Frame frame = unknown();
        // Set after unknown(), which clears the flag; one more SYN then completes a sync.
        lastWasSyn_ = true;
        return frame;
    }
    // With a limit of 4, a fifth prefix character gives the frame up.
    if (isControl(byte) || frame_.text.size() >= options_.maxEnqPrefix) {
        return unknown();
    }
    frame_.text.push_back(byte);
    return std::nullopt;
}

std::optional<Frame> FrameDecoder::onHeading(uint8_t byte) {
    if (byte == cc_.syn) {
        return std::nullopt;
    }
    if (byte == cc_.stx) {
        check(byte);
        state_ = State::NormalText;
        return std::nullopt;
    }
    if (byte == cc_.dle) {
        state_ = State::HeadingAfterDle;
        return std::nullopt;
    }
    // A block may end inside its heading, without an STX; its text is then empty.
    if (isEnding(byte)) {
        endBlock(byte);
        return std::nullopt;
    }
    if (byte == cc_.enq) {
        return finishBlock(FrameStatus::Aborted);
    }
    check(byte);
    keep(byte, frame_.heading);
    return std::nullopt;
}

std::optional<Frame> FrameDecoder::onNormalText(uint8_t byte) {
    // Fill is dropped before check() and keep(), so it affects neither the block check nor the
    // length.
    if (byte == cc_.syn) {
        return std::nullopt;
    }
    if (isEnding(byte)) {
        endBlock(byte);
        return std::nullopt;
    }
    if (byte == cc_.enq) {
        return finishBlock(FrameStatus::Aborted);
    }
    check(byte);
    keep(byte, frame_.text);
    return std::nullopt;
}

// Decides what a DLE in transparent text meant. For 0x41 DLE DLE 0x42 DLE ETX the text is 0x41
// 0x10 0x42, and the check covers those three bytes and the ETX.
std::optional<Frame> FrameDecoder::onTransparentAfterDle(uint8_t byte) {
    if (byte == cc_.dle) {
        check(byte);
        keep(byte, frame_.text);
        state_ = State::TransparentText;
        return std::nullopt;
    }
    if (isEnding(byte)) {
        endBlock(byte);
        return std::nullopt;
    }
    if (byte == cc_.syn) {
        state_ = State::TransparentText;
        return std::nullopt;
    }
    if (byte == cc_.enq) {
        return finishBlock(FrameStatus::Aborted);
    }
    return finishBlock(FrameStatus::BadFormat);
}

std::optional<Frame> FrameDecoder::onBlockCheck(uint8_t byte) {
    // The choice waits until here because a block opened by SOH shows only later whether its text
    // is transparent.
    const BlockCheck &expected =
        blockCheckKindFor(code_, frame_.transparent) == BlockCheckKind::Crc16 ? crc_ : lrc_;
    received_[receivedCount_++] = byte;
    if (receivedCount_ < expected.size()) {
        return std::nullopt;
    }
    // A block that fails its check is reported so, whatever its length: its bytes, the
    // length included, cannot be trusted.
    FrameStatus status = FrameStatus::Good;
    if (!expected.matches(std::span<const uint8_t>(received_, receivedCount_))) {
        status = FrameStatus::BadBlockCheck;
    } else if (overflow_) {
        status = FrameStatus::TooLong;
    }
    // Read before finishBlock(), which empties frame_. NextBlock is likewise set after it, because
    // it returns the state to Hunt. A failed check does not stop the following block from being
    // read.
    const bool more = frame_.end == TextEnd::Itb;
    Frame frame = finishBlock(status);
    if (more) {
        state_ = State::NextBlock;
    }
    return frame;
}

std::optional<Frame> FrameDecoder::onNextBlock(uint8_t byte) {
    if (byte == cc_.syn) {
        return std::nullopt;
    }
    if (byte == cc_.stx || byte == cc_.soh) {
        // Must precede the check and the heading flag, both of which it clears. Unlike the first
        // block, this one counts its own STX or SOH.
        startBlock(true);
        check(byte);
        frame_.hasHeading = byte == cc_.soh;
        state_ = byte == cc_.soh ? State::Heading : State::NormalText;
        return std::nullopt;
    }
    if (byte == cc_.dle) {
        state_ = State::NextBlockAfterDle;
        return std::nullopt;
    }
    // The transmission ended with its ITB block; this byte is line fill.
    state_ = State::Hunt;
    lastWasSyn_ = false;
    return std::nullopt;
}

bool FrameDecoder::isEnding(uint8_t byte) const {
    return byte == cc_.etx || byte == cc_.etb || byte == cc_.itb;
}

// The second characters of DLE sequences are not listed, so ASCII '0' (0x30), which is also
// ACK0's, can stand in a prefix.
bool FrameDecoder::isControl(uint8_t byte) const {
    return byte == cc_.syn || byte == cc_.soh || byte == cc_.stx || byte == cc_.etx ||
           byte == cc_.etb || byte == cc_.itb || byte == cc_.eot || byte == cc_.enq ||
           byte == cc_.nak || byte == cc_.dle;
}

void FrameDecoder::startBlock(bool afterItb) {
    frame_ = Frame{};
    frame_.kind = FrameKind::Text;
    frame_.afterItb = afterItb;
    crc_.reset(BlockCheckKind::Crc16);
    lrc_.reset(BlockCheckKind::Lrc);
    kept_ = 0;
    overflow_ = false;
    receivedCount_ = 0;
}

// Both checks run over the same bytes, since the kind that applies may not be known yet.
void FrameDecoder::check(uint8_t byte) {
    crc_.add(byte);
    lrc_.add(byte);
}

void FrameDecoder::keep(uint8_t byte, std::vector<uint8_t> &into) {
    // Heading and text share one limit: with a limit of 10, a heading of 4 leaves room for 6 text
    // bytes. Dropped bytes have still gone through check(), so an overlong block can be verified.
    if (kept_ >= options_.maxTextLength) {
        overflow_ = true;
        return;
    }
    into.push_back(byte);
    ++kept_;
}

// The ending character is part of the check. The frame is held back until the check bytes have
// arrived.
void FrameDecoder::endBlock(uint8_t ending) {
    check(ending);
    frame_.end = ending == cc_.etx ? TextEnd::Etx : ending == cc_.etb ? TextEnd::Etb : TextEnd::Itb;
    receivedCount_ = 0;
    state_ = State::BlockCheck;
}

// Only a prefix leaves text in frame_ at this point, so the plain sequences come out with empty
// text.
Frame FrameDecoder::control(FrameKind kind) {
    Frame frame;
    frame.kind = kind;
    frame.text = std::move(frame_.text);  // the prefix, if any
    frame_ = Frame{};
    state_ = State::Hunt;
    lastWasSyn_ = false;
    return frame;
}

Frame FrameDecoder::finishBlock(FrameStatus status) {
    Frame frame = std::move(frame_);
    frame.kind = FrameKind::Text;
    frame.status = status;
    // The other failures keep the text and heading collected so far, so a receiver must look at
    // the status before using them.
    if (status == FrameStatus::TooLong) {
        frame.text.clear();
        frame.heading.clear();
    }
    frame_ = Frame{};
    state_ = State::Hunt;
    lastWasSyn_ = false;
    return frame;
}

// Any collected prefix is discarded, and a new pair of SYNs is needed before the next frame.
Frame FrameDecoder::unknown() {
    Frame frame;
    frame.kind = FrameKind::Unknown;
    frame.status = FrameStatus::BadFormat;
    frame_ = Frame{};
    state_ = State::Hunt;
    lastWasSyn_ = false;
    return frame;
}

}  // namespace kova::bsc
