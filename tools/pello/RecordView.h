#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/protocol/CommandBlock.h"
#include "tools/pello/View.h"

// A view that shows a whole record: Operational Statistics, Protocol Error Statistics, Comm
// Error Statistics, Multipoint Protocol Error Statistics (and, with its own display, the
// Station List). At each tick the whole block is cleared, the read command sent, and the
// reply shown only when it differs from the last one shown (header included) and its return
// code is 0: an idle link causes no redrawing, and an error or time-out keeps the values.
//
// The last-shown copy belongs to the monitor and outlives the view: initialisation sets only
// its first byte to 0xFF, which no reply holds there, so the first reply is always shown.
namespace kova::pello {

inline constexpr uint8_t kLastShownSentinel = 0xFF;

class RecordView : public View {
  public:
    // The value texts of a reply shown.
    using Decode = std::vector<std::string> (*)(const protocol::CommandBlock &reply);

    RecordView(const ViewKind &kind, protocol::CommandBlock &lastShown, uint8_t readCommand,
               uint8_t flushCommand, std::size_t valueCount, Decode decode);

    void init() override;
    void tick(CommandPort &port) override;
    bool hasFlush() const override { return true; }
    // Sets only `command` and `length` 0 (the block keeps the rest) and sends; the reply is
    // not shown: the new counts appear at the next tick.
    void flush(CommandPort &port) override;

  protected:
    // Only the record read: the Station List sends nothing while paused and has no FLUSH.
    RecordView(const ViewKind &kind, protocol::CommandBlock &lastShown, uint8_t readCommand,
               Decode decode);

  private:
    protocol::CommandBlock &lastShown_;
    uint8_t readCommand_;
    uint8_t flushCommand_;
    Decode decode_;
};

// The counters as the four counter views show them, each an unsigned decimal.
std::vector<std::string> operationalStatsValues(const protocol::CommandBlock &reply);
std::vector<std::string> protocolErrorValues(const protocol::CommandBlock &reply);
std::vector<std::string> multipointProtocolErrorValues(const protocol::CommandBlock &reply);
std::vector<std::string> commErrorValues(const protocol::CommandBlock &reply);

}  // namespace kova::pello
