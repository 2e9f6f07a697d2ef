/*
 * Decodes what two stations send each other and queues their text for the host. A burst is fed to
 * its sender's decoder, and each completed frame is either matched against the other direction's
 * waiting blocks or, in streaming mode, turned directly into queue entries. The directions share
 * one queue, one set of counters and one notify word. For a transmission reported in parts,
 * arriving() comes with growing prefixes and arrived() with the whole, which also ends it.
 */
#include "sim/firmware/PassiveReceiver.h"

#include "sim/firmware/FrameCounting.h"

namespace kova::sim::bscv2 {

using bsc::Frame;
using bsc::FrameKind;
using bsc::FrameStatus;
using protocol::TextEnd;
namespace bscerr = protocol::bscerr;
namespace opstat = protocol::opstat;

PassiveReceiver::PassiveReceiver(const FirmwareSettings &settings, Statistics &stats,
                                 NotifyEvents &events, TextQueue &queue)
    : settings_(settings), stats_(stats), events_(events), queue_(queue) {}

void PassiveReceiver::reset() {
    directions_.clear();
}

// The entry is found by sender name and made at the first burst, with the decoder built from the
// settings of that moment; index 0 gives number 1. Adding an entry can move the vector, so a
// reference returned earlier must not be kept across calls.
PassiveReceiver::Direction &PassiveReceiver::direction(const line::LinePort::FromEnd &burst) {
    for (Direction &d : directions_) {
        if (d.sender == burst.sender) {
            return d;
        }
    }
    directions_.push_back(Direction{
        burst.sender,
        static_cast<uint8_t>(burst.senderIndex + 1),
        bsc::FrameDecoder(settings_.codeSet, bsc::DecoderOptions{settings_.maxDataFrameSize, 15}),
        0,
        0,
        {}});
    return directions_.back();
}

void PassiveReceiver::arrived(const line::LinePort::FromEnd &burst) {
    Direction &from = direction(burst);
    std::size_t begin = std::min(from.fed, burst.bytes.size());
    // Bytes that arriving() has decoded are skipped: with 12 of 20 fed, decoding goes on at index
    // 12. The count goes back to 0 because the sender's next transmission starts a new byte
    // sequence.
    from.fed = 0;
    feed(from, burst.bytes, begin);
    if (from.decoder.inFrame()) {
        // The transmission ended inside a frame: its end was damaged on the line.
        stats_.bscError(bscerr::kParserEndOfBuffer);
        from.decoder.reset();
        // Pieces already queued carry kMoreFollows, so an empty last piece has to close the block;
        // with nothing queued there is nothing to void.
        if (settings_.streamingReceive && from.delivered > 0) {
            deliver(QueuedText{{}, passiveflags::kDamaged, from.number});
        }
        from.delivered = 0;
    }
}

void PassiveReceiver::arriving(const line::LinePort::FromEnd &soFar) {
    Direction &from = direction(soFar);
    if (soFar.bytes.size() <= from.fed) {
        return;
    }
    std::size_t begin = from.fed;
    from.fed = soFar.bytes.size();
    feed(from, soFar.bytes, begin);
    // Runs after feed(), where a completed frame has set delivered to 0, so the count applies to
    // the block now under way.
    streamPartial(from);
}

void PassiveReceiver::feed(Direction &from, const std::vector<uint8_t> &bytes, std::size_t begin) {
    for (std::size_t i = begin; i < bytes.size(); ++i) {
        uint32_t syncsBefore = from.decoder.syncsParsed();
        std::optional<Frame> frame = from.decoder.push(bytes[i]);
        stats_.op(opstat::kMessageSyncsParsed, from.decoder.syncsParsed() - syncsBefore);
        if (frame) {
            stats_.op(opstat::kReceivedFramesProcessed);
            countReceivedFrame(stats_, *frame, false);
            onFrame(from, *frame);
        }
    }
}

void PassiveReceiver::streamPartial(Direction &from) {
    std::span<const uint8_t> text = from.decoder.partialText();
    if (text.size() <= from.delivered) {
        return;
    }
    QueuedText chunk;
    // The decoder shows the block's text from its start: with 5 bytes delivered and 8 decoded, the
    // last 3 are queued. The count moves on even if the queue is full, so a dropped piece is not
    // queued again.
    chunk.text.assign(text.begin() + static_cast<std::ptrdiff_t>(from.delivered), text.end());
    chunk.flags = passiveflags::kMoreFollows;
    chunk.direction = from.number;
    from.delivered = text.size();
    deliver(std::move(chunk));
}

void PassiveReceiver::onFrame(Direction &from, const Frame &frame) {
    if (frame.kind == FrameKind::Text) {
        if (frame.status == FrameStatus::BadBlockCheck) {
            stats_.bscError(bscerr::kReceiverBadBcc);
        } else if (frame.status == FrameStatus::TooLong) {
            stats_.bscError(bscerr::kReceiverTooLong);
        }
    }
    if (settings_.streamingReceive) {
        streamEnd(from, frame);
        return;
    }
    if (frame.kind == FrameKind::Unknown || frame.status == FrameStatus::BadFormat) {
        return;
    }
    if (frame.kind == FrameKind::Text) {
        if (!frame.afterItb && !from.waiting.empty() && from.waiting.back().end() == TextEnd::Itb) {
            // The transmission those ITB blocks began broke off; this one repeats it.
            from.waiting.clear();
        }
        if (!frame.good()) {
            // The receiving station cannot take it either: it asks again, and the repeat is
            // what the tap delivers. A damaged ITB block spoils its whole transmission.
            from.waiting.clear();
            return;
        }
        // Text from this end also answers the other end's last block (a conversational reply).
        for (Direction &other : directions_) {
            // A last block ending in ITB means the other end's transmission is unfinished, so this
            // text cannot be its answer.
            if (&other != &from && !other.waiting.empty() &&
                other.waiting.back().end() != TextEnd::Itb) {
                answered(other, true);
            }
        }
        uint8_t flags = protocol::bscFlagsFor(frame.transparent, frame.end);
        from.waiting.push_back(QueuedText{frame.text, flags, from.number});
        return;
    }
    for (Direction &other : directions_) {
        if (&other == &from || other.waiting.empty() ||
            other.waiting.back().end() == TextEnd::Itb) {
            continue;
        }
        switch (frame.kind) {
            case FrameKind::Ack0:
            case FrameKind::Ack1:
            case FrameKind::Wack:
            case FrameKind::Rvi:
                answered(other, true);
                break;
            case FrameKind::Nak:
            case FrameKind::Eot:
            case FrameKind::Disc:
                answered(other, false);
                break;
            default:
                break;  // ENQ, TTD: not an answer to the text
        }
    }
}

void PassiveReceiver::streamEnd(Direction &from, const Frame &frame) {
    bool block = frame.kind == FrameKind::Text && frame.status != FrameStatus::BadFormat;
    if (block) {
        QueuedText rest;
        // May leave nothing when streamPartial() has queued all the text; the piece is still sent,
        // since only it carries the ending.
        if (frame.text.size() > from.delivered) {
            rest.text.assign(frame.text.begin() + static_cast<std::ptrdiff_t>(from.delivered),
                             frame.text.end());
        }
        uint8_t flags = protocol::bscFlagsFor(frame.transparent, frame.end);
        rest.flags = frame.good() ? flags : static_cast<uint8_t>(flags | passiveflags::kDamaged);
        rest.direction = from.number;
        deliver(std::move(rest));
    } else if (from.delivered > 0) {
        // Text was under way and the frame came to nothing: what went out of it is void.
        deliver(QueuedText{{}, passiveflags::kDamaged, from.number});
    }
    from.delivered = 0;
}

void PassiveReceiver::answered(Direction &sender, bool taken) {
    if (taken) {
        for (QueuedText &block : sender.waiting) {
            deliver(std::move(block));
        }
    }
    sender.waiting.clear();
}

// push() does not check the capacity, so the limit is kept here. A full queue loses the new block
// and keeps the older ones.
void PassiveReceiver::deliver(QueuedText block) {
    if (queue_.full()) {
        stats_.bscError(bscerr::kReceiverNoBuffers);
        events_.raise(notify::kReceiveDiscard);
        return;
    }
    queue_.push(std::move(block));
    events_.raise(notify::kTextReceived);
}

}  // namespace kova::sim::bscv2
