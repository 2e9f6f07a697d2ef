#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/bsc/CodeSet.h"
#include "sim/bsc/Frame.h"

// Cuts one transmission, as it crossed the line, into the frames a receiving station decodes
// from it, with the station's own frame decoder. Each piece holds the bytes from the end of
// the one before (so its PADs and SYNs) to its frame's last byte; whatever follows the last
// frame (trailing PADs) joins that frame's piece. Bytes in which no frame ends (noise that
// broke the sync, a frame the transmission cut short) are a piece without a frame.
//
// The code is found from the transmission itself: the SYNs of EBCDIC and ASCII differ, so
// the decoder of the code the sender used is the one that finds sync.
namespace kova::sim::capture {

struct FramePiece {
    std::size_t offset = 0;
    std::size_t length = 0;
    std::optional<bsc::Frame> frame;
};

struct CutTransmission {
    std::optional<bsc::CodeSet> code;  // nothing when neither code found a frame
    std::vector<FramePiece> pieces;    // covering every byte, in order
};

CutTransmission cutFrames(std::span<const uint8_t> bytes);

}  // namespace kova::sim::capture
