/*
 * Builds the byte sequences of control frames and text transmissions, refusing input that the
 * receiver would misread. The canSend functions test content against the control characters of the
 * code, and withPrefix, enq and text call them before writing a byte, so a refusal gives nullopt
 * and not a partly filled buffer. beginTransmission, the frame itself and endTransmission then
 * append to one output vector in line order. appendBlock frames a block and runs its check
 * alongside, since the bytes sent and the bytes checked differ.
 */
#include "sim/bsc/FrameEncoder.h"

#include <algorithm>
#include <initializer_list>

#include "sim/bsc/BlockCheck.h"

namespace kova::bsc {

namespace {

uint8_t endCharacter(const ControlCharacters &cc, TextEnd end) {
    switch (end) {
        case TextEnd::Etb:
            return cc.etb;
        case TextEnd::Itb:
            return cc.itb;
        case TextEnd::Etx:
            break;
    }
    return cc.etx;
}

// An empty range gives true, so an empty prefix, heading or text is accepted.
bool holdsNone(std::span<const uint8_t> bytes, std::initializer_list<uint8_t> forbidden) {
    return std::none_of(bytes.begin(), bytes.end(), [&](uint8_t b) {
        return std::find(forbidden.begin(), forbidden.end(), b) != forbidden.end();
    });
}

}  // namespace

// DLE, STX and SOH pass, because they have no framing meaning inside normal text: 41 DLE 42 goes
// out unchanged.
bool canSendAsNormalText(CodeSet code, std::span<const uint8_t> text) {
    const auto &cc = controlCharacters(code);
    return holdsNone(text, {cc.syn, cc.etx, cc.etb, cc.itb, cc.enq});
}

bool canSendAsHeading(CodeSet code, std::span<const uint8_t> heading) {
    const auto &cc = controlCharacters(code);
    return holdsNone(heading, {cc.syn, cc.etx, cc.etb, cc.itb, cc.enq, cc.stx, cc.dle});
}

bool canSendAsEnqPrefix(CodeSet code, std::span<const uint8_t> prefix) {
    const auto &cc = controlCharacters(code);
    return holdsNone(
        prefix, {cc.syn, cc.soh, cc.stx, cc.etx, cc.etb, cc.itb, cc.eot, cc.enq, cc.nak, cc.dle});
}

FrameEncoder::FrameEncoder(CodeSet code, FrameOptions options)
    : code_(code), options_(options), cc_(controlCharacters(code)) {}

void FrameEncoder::beginTransmission(std::vector<uint8_t> &out) const {
    out.insert(out.end(), options_.leadingPads, kLeadingPad);
    // 2u makes the sum an unsigned int, so additionalSyns = 255 gives 257 SYNs; a sum cut to
    // uint8_t would wrap to 1.
    out.insert(out.end(), 2u + options_.additionalSyns, cc_.syn);
}

void FrameEncoder::endTransmission(std::vector<uint8_t> &out) const {
    out.insert(out.end(), options_.trailingPads, kTrailingPad);
}

std::vector<uint8_t> FrameEncoder::control(FrameKind kind) const {
    // An empty prefix passes the check, so withPrefix gives a value here, and Text and Unknown
    // come back as its empty vector.
    return withPrefix(kind, {}).value_or(std::vector<uint8_t>{});
}

std::optional<std::vector<uint8_t>> FrameEncoder::withPrefix(
    FrameKind kind, std::span<const uint8_t> prefix) const {
    // Tested before the kind, so a bad prefix gives nullopt even for Text and Unknown.
    if (!canSendAsEnqPrefix(code_, prefix)) {
        return std::nullopt;
    }
    std::vector<uint8_t> body;
    switch (kind) {
        case FrameKind::Enq:
            body = {cc_.enq};
            break;
        case FrameKind::Eot:
            body = {cc_.eot};
            break;
        case FrameKind::Nak:
            body = {cc_.nak};
            break;
        case FrameKind::Ack0:
            body = {cc_.dle, cc_.ack0};
            break;
        case FrameKind::Ack1:
            body = {cc_.dle, cc_.ack1};
            break;
        case FrameKind::Wack:
            body = {cc_.dle, cc_.wack};
            break;
        case FrameKind::Rvi:
            body = {cc_.dle, cc_.rvi};
            break;
        case FrameKind::Ttd:
            body = {cc_.stx, cc_.enq};
            break;
        case FrameKind::Disc:
            body = {cc_.dle, cc_.disc};
            break;
        case FrameKind::Text:
        case FrameKind::Unknown:
            // A value that holds no bytes, distinct from the nullopt of a refused prefix; not even
            // PADs or SYNs are written.
            return std::vector<uint8_t>{};
    }
    std::vector<uint8_t> out;
    beginTransmission(out);
    out.insert(out.end(), prefix.begin(), prefix.end());
    out.insert(out.end(), body.begin(), body.end());
    endTransmission(out);
    return out;
}

std::optional<std::vector<uint8_t>> FrameEncoder::enq(std::span<const uint8_t> prefix) const {
    if (!canSendAsEnqPrefix(code_, prefix)) {
        return std::nullopt;
    }
    std::vector<uint8_t> out;
    beginTransmission(out);
    out.insert(out.end(), prefix.begin(), prefix.end());
    out.push_back(cc_.enq);
    endTransmission(out);
    return out;
}

// Relies on text() having checked the heading and normal text. Example, a first transparent EBCDIC
// block with text 10 C1 and ETX: the line gets 10 02 10 10 C1 10 03, while the check covers 10 C1
// 03.
void FrameEncoder::appendBlock(std::vector<uint8_t> &out, const TextBlock &block, TextEnd end,
                               bool first) const {
    BlockCheck check(blockCheckKindFor(code_, block.transparent));
    // The character that opens the block counts in the check only after an ITB.
    if (!block.heading.empty()) {
        out.push_back(cc_.soh);
        if (!first) {
            check.add(cc_.soh);
        }
        out.insert(out.end(), block.heading.begin(), block.heading.end());
        check.add(block.heading);
        first = false;  // an STX after a heading counts
    }
    if (block.transparent) {
        out.push_back(cc_.dle);
    }
    out.push_back(cc_.stx);
    // False here after an ITB or after a heading. The parameter is a copy, so clearing it above
    // does not reach the caller.
    if (!first) {
        check.add(cc_.stx);
    }
    for (uint8_t b : block.text) {
        if (block.transparent && b == cc_.dle) {
            out.push_back(cc_.dle);  // doubled: the first DLE is not text and is not checked
        }
        out.push_back(b);
        check.add(b);
    }
    if (block.transparent) {
        out.push_back(cc_.dle);
    }
    const uint8_t ending = endCharacter(cc_, end);
    out.push_back(ending);
    // Must be added before bytes() is read: the check covers the ending character, but not the DLE
    // sent before it.
    check.add(ending);
    const auto bcc = check.bytes();
    // bytes() has room for two check bytes; size() cuts that to one for the LRC.
    out.insert(out.end(), bcc.begin(), bcc.begin() + static_cast<std::ptrdiff_t>(check.size()));
}

std::optional<std::vector<uint8_t>> FrameEncoder::text(std::span<const TextBlock> blocks,
                                                       TextEnd end) const {
    if (blocks.empty()) {
        return std::nullopt;
    }
    std::size_t size = options_.leadingPads + 2u + options_.additionalSyns + options_.trailingPads;
    for (const TextBlock &block : blocks) {
        // The whole list is checked before anything is written. Transparent text needs no content
        // test, as its DLEs are doubled, but its heading does.
        if (!canSendAsHeading(code_, block.heading) ||
            (!block.transparent && !canSendAsNormalText(code_, block.text))) {
            return std::nullopt;
        }
        // An upper bound: each text byte may be a doubled DLE, and the framing takes at most seven
        // bytes (SOH, DLE, STX, DLE, ending, two check bytes).
        size += block.heading.size() + 2 * block.text.size() + 8;
    }
    std::vector<uint8_t> out;
    out.reserve(size);
    beginTransmission(out);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const bool last = i + 1 == blocks.size();
        appendBlock(out, blocks[i], last ? end : TextEnd::Itb, i == 0);
    }
    endTransmission(out);
    return out;
}

}  // namespace kova::bsc
