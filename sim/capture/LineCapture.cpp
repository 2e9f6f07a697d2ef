/*
 * Turns each crossing of a line into capture records: the bytes are cut into pieces, the header is
 * filled once with what holds for the whole transmission, and each piece then gets its own error
 * flags and start time.
 */
#include "sim/capture/LineCapture.h"

#include <algorithm>

#include "sim/capture/CaptureRecord.h"
#include "sim/capture/FrameCutter.h"

namespace kova::sim::capture {

void LineCapture::crossed(const line::Line &, const line::Crossing &crossing) {
    CutTransmission cut = cutFrames(crossing.bytes);
    RecordHeader header;
    header.sender = static_cast<uint8_t>(std::min(crossing.sender, 0xFFu));
    header.signals = crossing.signals;
    // A count too large for the 16-bit field is held at 65535 instead of wrapping round to a small
    // one.
    header.damagedBits = static_cast<uint16_t>(std::min<uint32_t>(crossing.damagedBits, 0xFFFF));
    header.bitsPerSecond = crossing.bitsPerSecond;
    header.code = !cut.code                          ? kCodeNone
                  : *cut.code == bsc::CodeSet::Ascii ? kCodeAscii
                                                     : kCodeEbcdic;
    uint8_t errors =
        (crossing.damagedBits != 0 ? kErrorDamaged : 0) | (crossing.lost ? kErrorLost : 0);
    // Held over the whole loop, so the records of one transmission are not mixed with those of
    // another crossing.
    std::lock_guard lock(mutex_);
    for (const FramePiece &piece : cut.pieces) {
        // Start again from the transmission's flags, or one piece's mark would carry over to the
        // next.
        header.errors = errors;
        if (!piece.frame) {
            header.errors |= kErrorNoFrame;
        } else if (!piece.frame->good() || piece.frame->kind == bsc::FrameKind::Unknown) {
            header.errors |= kErrorRejected;
        }
        // A frame's first bit leaves when the bytes before it in the transmission have.
        uint64_t offsetUs = crossing.bitsPerSecond == 0 ? 0
                                                        : static_cast<uint64_t>(piece.offset) * 8 *
                                                              1000000 / crossing.bitsPerSecond;
        // Offset 8 at 8000 bit/s is 8 * 8 * 1000000 / 8000 = 8000 us after the start. At rate 0
        // each piece keeps the start time itself.
        file_->write(crossing.startUs + offsetUs,
                     encodeRecord(header, crossing.bytes.subspan(piece.offset, piece.length)));
    }
}

}  // namespace kova::sim::capture
