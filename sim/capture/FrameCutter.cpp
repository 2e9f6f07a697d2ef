/*
 * Runs the same bytes through a fresh decoder for each code, keeps the result with more frames,
 * and then settles the bytes after the last frame so that the pieces cover the input without gaps.
 */
#include "sim/capture/FrameCutter.h"

#include "sim/bsc/FrameDecoder.h"

namespace kova::sim::capture {

namespace {

struct Decoded {
    std::vector<FramePiece> pieces;  // the frames only, each from the end of the one before
    bool cutShort = false;           // a frame was under way when the bytes ended
};

Decoded decode(bsc::CodeSet code, std::span<const uint8_t> bytes) {
    bsc::FrameDecoder decoder(code);
    Decoded out;
    std::size_t from = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (std::optional<bsc::Frame> frame = decoder.push(bytes[i])) {
            // The byte that completes the frame counts too: from 4 to i = 9 is a length of 6.
            out.pieces.push_back(FramePiece{from, i + 1 - from, std::move(frame)});
            from = i + 1;
        }
    }
    out.cutShort = decoder.inFrame();
    return out;
}

}  // namespace

CutTransmission cutFrames(std::span<const uint8_t> bytes) {
    Decoded ebcdic = decode(bsc::CodeSet::Ebcdic, bytes);
    Decoded ascii = decode(bsc::CodeSet::Ascii, bytes);
    CutTransmission cut;
    Decoded *chosen = nullptr;
    if (!ebcdic.pieces.empty() || !ascii.pieces.empty()) {
        // A tie goes to EBCDIC, as with one frame in each code, where 1 > 1 is false.
        bool useAscii = ascii.pieces.size() > ebcdic.pieces.size();
        chosen = useAscii ? &ascii : &ebcdic;
        cut.code = useAscii ? bsc::CodeSet::Ascii : bsc::CodeSet::Ebcdic;
    }
    if (chosen == nullptr) {
        if (!bytes.empty()) {
            cut.pieces.push_back(FramePiece{0, bytes.size(), std::nullopt});
        }
        return cut;
    }
    cut.pieces = std::move(chosen->pieces);
    std::size_t end = cut.pieces.back().offset + cut.pieces.back().length;
    if (end < bytes.size()) {
        // With 10 bytes and the last frame ending at 7, the 3 left over become a piece without a
        // frame if a frame had begun in them, and otherwise lengthen the last piece to the end.
        if (chosen->cutShort) {
            cut.pieces.push_back(FramePiece{end, bytes.size() - end, std::nullopt});
        } else {
            cut.pieces.back().length += bytes.size() - end;
        }
    }
    return cut;
}

}  // namespace kova::sim::capture
