#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "common/protocol/CommandBlock.h"

// A queue of text blocks, each with the bsc_flags that say how it ends and whether it is
// transparent: the blocks BSC_WRITE hands over for sending, or the blocks received for
// BSC_READ.
namespace kova::sim::bscv2 {

struct QueuedText {
    std::vector<uint8_t> text;
    uint8_t flags = 0;      // bsc_flags
    uint8_t direction = 0;  // passive receive: which end sent it (PassiveReceiver.h)

    protocol::TextEnd end() const { return protocol::textEndFromFlags(flags); }
    bool transparent() const { return protocol::transparentFromFlags(flags); }
};

class TextQueue {
  public:
    explicit TextQueue(std::size_t capacity) : capacity_(capacity) {}

    std::size_t size() const { return blocks_.size(); }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return blocks_.empty(); }
    bool full() const { return blocks_.size() >= capacity_; }
    std::size_t highWater() const { return highWater_; }

    void push(QueuedText block) {
        blocks_.push_back(std::move(block));
        highWater_ = std::max(highWater_, blocks_.size());
    }
    QueuedText &front() { return blocks_.front(); }
    const QueuedText &at(std::size_t i) const { return blocks_[i]; }
    QueuedText pop() {
        QueuedText block = std::move(blocks_.front());
        blocks_.pop_front();
        return block;
    }
    // Drops the blocks behind the first `keep`; returns how many went.
    std::size_t truncate(std::size_t keep) {
        std::size_t dropped = 0;
        while (blocks_.size() > keep) {
            blocks_.pop_back();
            ++dropped;
        }
        return dropped;
    }
    std::size_t clear() {
        std::size_t dropped = blocks_.size();
        blocks_.clear();
        return dropped;
    }

    // The number of blocks from the front that make one whole message part for the line:
    // any ITB blocks and the ETB or ETX block that ends them. 0 while the front blocks all
    // end with ITB (the rest has not been written yet).
    std::size_t completeGroup() const {
        for (std::size_t i = 0; i < blocks_.size(); ++i) {
            if (blocks_[i].end() != protocol::TextEnd::Itb) {
                return i + 1;
            }
        }
        return 0;
    }

  private:
    std::size_t capacity_;
    std::size_t highWater_ = 0;
    std::deque<QueuedText> blocks_;
};

}  // namespace kova::sim::bscv2
