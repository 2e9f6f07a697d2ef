/*
 * Cuts a TCP byte stream into BSC frames with a state machine, and writes frames back in the same
 * form. push hands each byte to take, which acts on state_; a frame under way stays in frame_
 * between calls, so it may span any number of segments. A frame ends in control or endBlock, which
 * hand it on, or in drop, which adds its bytes to dropped_; all three return to Hunt with frame_
 * empty and frameBytes_ at zero. toWire is the opposite direction and keeps no state.
 */
#include "sim/tcp/WireScanner.h"

namespace kova::sim::tcp {

using bsc::Frame;
using bsc::FrameKind;
using bsc::FrameStatus;
using protocol::TextEnd;

namespace {

constexpr std::size_t kMaxEnqPrefix = 15;

}  // namespace

WireScanner::WireScanner(bsc::CodeSet code, std::size_t maxTextLength)
    : cc_(bsc::controlCharacters(code)), maxTextLength_(maxTextLength) {}

// In Hunt nothing is pending, so there is nothing to count. The total in dropped_ is not cleared.
void WireScanner::reset() {
    if (state_ != State::Hunt) {
        drop();
    }
}

std::vector<Frame> WireScanner::push(std::span<const uint8_t> bytes) {
    std::vector<Frame> frames;
    for (uint8_t byte : bytes) {
        if (std::optional<Frame> frame = take(byte)) {
            frames.push_back(std::move(*frame));
        }
    }
    return frames;
}

bool WireScanner::isControl(uint8_t b) const {
    return b == cc_.syn || b == cc_.soh || b == cc_.stx || b == cc_.etx || b == cc_.etb ||
           b == cc_.itb || b == cc_.eot || b == cc_.enq || b == cc_.nak || b == cc_.dle;
}

bool WireScanner::isEnding(uint8_t b) const {
    return b == cc_.etx || b == cc_.etb || b == cc_.itb;
}

void WireScanner::drop() {
    dropped_ += frameBytes_;
    frameBytes_ = 0;
    frame_ = Frame{};
    overflow_ = false;
    state_ = State::Hunt;
}

// Only an ENQ reached through Prefix carries text: C1 C2 ENQ gives an Enq frame with the text C1
// C2, while SOH ENQ gives one with none.
std::optional<Frame> WireScanner::control(FrameKind kind) {
    Frame out;
    out.kind = kind;
    if (kind == FrameKind::Enq && state_ == State::Prefix) {
        out.text = std::move(frame_.text);
    }
    frame_ = Frame{};
    frameBytes_ = 0;
    state_ = State::Hunt;
    return out;
}

void WireScanner::startBlock(bool transparent) {
    frame_.kind = FrameKind::Text;
    frame_.transparent = transparent;
    state_ = transparent ? State::Transparent : State::AfterStx;
}

// Heading and text share one limit: with maxTextLength_ at 4 and a heading of 2, the third text
// byte sets overflow_. The block is still read to its ending, because leaving it early would make
// the rest of its text look like new frames.
void WireScanner::keep(uint8_t byte, std::vector<uint8_t> &into) {
    if (frame_.heading.size() + frame_.text.size() >= maxTextLength_) {
        overflow_ = true;
        return;
    }
    into.push_back(byte);
}

std::optional<Frame> WireScanner::endBlock(uint8_t ending) {
    if (overflow_) {
        drop();
        return std::nullopt;
    }
    Frame out = std::move(frame_);
    // Callers pass only bytes that isEnding accepts, so what is neither ETX nor ETB is ITB.
    out.end = ending == cc_.etx ? TextEnd::Etx : ending == cc_.etb ? TextEnd::Etb : TextEnd::Itb;
    out.status = FrameStatus::Good;
    frame_ = Frame{};
    frameBytes_ = 0;
    state_ = State::Hunt;
    return out;
}

std::optional<Frame> WireScanner::take(uint8_t byte) {
    ++frameBytes_;
    switch (state_) {
        case State::Hunt:
            return onHunt(byte);
        case State::Prefix:
            if (byte == cc_.enq) {
                return control(FrameKind::Enq);
            }
            if (isControl(byte) || frame_.text.size() >= kMaxEnqPrefix) {
                // Not an addressed ENQ after all: what came so far was noise, and this
                // character may start a frame of its own.
                --frameBytes_;
                // The recursive call counts this byte again, hence the decrement above, and goes
                // no deeper because drop has set Hunt. In a run of 40 plain characters the 16th
                // drops the 15 before it and starts a new prefix, and the 31st does so again.
                drop();
                return take(byte);
            }
            frame_.text.push_back(byte);
            return std::nullopt;
        case State::AfterSoh:
            if (byte == cc_.enq) {
                return control(FrameKind::Enq);  // the bid
            }
            // Set even when STX follows at once, so that an empty heading still differs from none.
            // The byte itself then goes on into the Heading case.
            frame_.hasHeading = true;
            state_ = State::Heading;
            [[fallthrough]];
        case State::Heading:
            if (byte == cc_.stx) {
                startBlock(false);
            } else if (byte == cc_.dle) {
                state_ = State::HeadingAfterDle;
            } else if (byte == cc_.syn) {
                // fill
            } else if (isControl(byte)) {
                // Unlike in Prefix, the offending byte is lost with the frame and cannot start
                // another; this includes an ENQ after the first heading character.
                drop();
            } else {
                keep(byte, frame_.heading);
            }
            return std::nullopt;
        case State::HeadingAfterDle:
            if (byte == cc_.stx) {
                startBlock(true);
            } else {
                drop();
            }
            return std::nullopt;
        case State::AfterDle:
            return onAfterDle(byte);
        case State::AfterStx:
            // Only the byte right after STX can make a TTD. After a heading, even an empty one, or
            // after any other byte, SYN included, ENQ reaches onNormal and drops the block.
            if (byte == cc_.enq && frame_.heading.empty() && !frame_.hasHeading) {
                return control(FrameKind::Ttd);
            }
            state_ = State::Normal;
            return onNormal(byte);
        case State::Normal:
            return onNormal(byte);
        case State::Transparent:
            if (byte == cc_.dle) {
                state_ = State::TransparentAfterDle;
            } else {
                keep(byte, frame_.text);
            }
            return std::nullopt;
        case State::TransparentAfterDle:
            return onTransparentAfterDle(byte);
    }
    return std::nullopt;
}

std::optional<Frame> WireScanner::onHunt(uint8_t byte) {
    if (byte == cc_.enq) {
        return control(FrameKind::Enq);
    }
    if (byte == cc_.eot) {
        return control(FrameKind::Eot);
    }
    if (byte == cc_.nak) {
        return control(FrameKind::Nak);
    }
    if (byte == cc_.soh) {
        state_ = State::AfterSoh;
    } else if (byte == cc_.stx) {
        startBlock(false);
    } else if (byte == cc_.dle) {
        state_ = State::AfterDle;
    } else if (byte == cc_.syn || byte == bsc::kLeadingPad || byte == bsc::kTrailingPad ||
               isControl(byte)) {
        // Fill between frames, or a character that starts nothing.
        ++dropped_;
        // The byte was counted just above, so leaving frameBytes_ at one would count it again if
        // the next frame were dropped.
        frameBytes_ = 0;
    } else {
        state_ = State::Prefix;
        frame_.text.push_back(byte);
    }
    return std::nullopt;
}

// These second characters have their meaning only after a DLE; elsewhere the scanner does not look
// for them. A pair that matches nothing is dropped whole, so the ENQ of a stray DLE ENQ is not
// taken as a frame.
std::optional<Frame> WireScanner::onAfterDle(uint8_t byte) {
    if (byte == cc_.stx) {
        startBlock(true);
        return std::nullopt;
    }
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
    drop();
    return std::nullopt;
}

// Just the three endings, ENQ and SYN are special here; other control characters, such as DLE or
// EOT, are kept as text. A SYN left out of a block that is handed on does not count as dropped.
std::optional<Frame> WireScanner::onNormal(uint8_t byte) {
    if (isEnding(byte)) {
        return endBlock(byte);
    }
    if (byte == cc_.enq) {
        drop();  // the sender gave the block up
    } else if (byte != cc_.syn) {
        keep(byte, frame_.text);
    }
    return std::nullopt;
}

std::optional<Frame> WireScanner::onTransparentAfterDle(uint8_t byte) {
    // Must come first: endBlock and drop set Hunt, which a later assignment would overwrite. DLE
    // DLE and DLE SYN simply go on with the text.
    state_ = State::Transparent;
    if (byte == cc_.dle) {
        keep(byte, frame_.text);
    } else if (isEnding(byte)) {
        return endBlock(byte);
    } else if (byte != cc_.syn) {
        drop();  // DLE ENQ gives the block up; anything else has no place here
    }
    return std::nullopt;
}

// The scanner's rules in reverse. Transparent text C1 DLE C2 ended by ETX goes out as DLE STX C1
// DLE DLE C2 DLE ETX; without the doubling, the scanner would take the DLE in the text and the
// byte after it as a control pair.
std::vector<uint8_t> toWire(bsc::CodeSet code, const Frame &frame, bool asBid) {
    const bsc::ControlCharacters &cc = bsc::controlCharacters(code);
    std::vector<uint8_t> out;
    if (!frame.good()) {
        return out;
    }
    // Room for the longest form at once: the text doubled, its heading and framing.
    out.reserve(2 * frame.text.size() + frame.heading.size() + 8);
    switch (frame.kind) {
        case FrameKind::Enq:
            if (frame.text.empty() && asBid) {
                out.push_back(cc.soh);
            }
            out.insert(out.end(), frame.text.begin(), frame.text.end());
            out.push_back(cc.enq);
            break;
        case FrameKind::Eot:
            out.push_back(cc.eot);
            break;
        case FrameKind::Nak:
            out.push_back(cc.nak);
            break;
        case FrameKind::Ack0:
            out = {cc.dle, cc.ack0};
            break;
        case FrameKind::Ack1:
            out = {cc.dle, cc.ack1};
            break;
        case FrameKind::Wack:
            out = {cc.dle, cc.wack};
            break;
        case FrameKind::Rvi:
            out = {cc.dle, cc.rvi};
            break;
        case FrameKind::Disc:
            out = {cc.dle, cc.disc};
            break;
        case FrameKind::Ttd:
            out = {cc.stx, cc.enq};
            break;
        case FrameKind::Text: {
            // The flag decides, not the length, so an empty heading still goes out as SOH before
            // the STX.
            if (frame.hasHeading) {
                out.push_back(cc.soh);
                out.insert(out.end(), frame.heading.begin(), frame.heading.end());
            }
            if (frame.transparent) {
                out.push_back(cc.dle);
            }
            out.push_back(cc.stx);
            for (uint8_t b : frame.text) {
                if (frame.transparent && b == cc.dle) {
                    out.push_back(cc.dle);
                }
                out.push_back(b);
            }
            if (frame.transparent) {
                out.push_back(cc.dle);
            }
            out.push_back(frame.end == TextEnd::Etx   ? cc.etx
                          : frame.end == TextEnd::Etb ? cc.etb
                                                      : cc.itb);
            break;
        }
        case FrameKind::Unknown:
            break;
    }
    return out;
}

}  // namespace kova::sim::tcp
