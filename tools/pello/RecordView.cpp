/*
 * Polls for a whole record and turns the reply into value texts only when it is good and new.
 * init() spoils the last-shown copy, tick() sends the read command and compares the reply with
 * that copy, and an accepted reply goes through decode_ to show(). The counter functions at the
 * end are such decoders. init() has to run before a new view's first tick, or a reply equal to the
 * copy left by an earlier view would be skipped.
 */
#include "tools/pello/RecordView.h"

#include <span>

#include "common/protocol/BscErrorStats.h"
#include "common/protocol/CommsErrorStats.h"
#include "common/protocol/OperationalStats.h"

namespace kova::pello {

RecordView::RecordView(const ViewKind &kind, protocol::CommandBlock &lastShown, uint8_t readCommand,
                       uint8_t flushCommand, std::size_t valueCount, Decode decode)
    : View(kind),
      lastShown_(lastShown),
      readCommand_(readCommand),
      flushCommand_(flushCommand),
      decode_(decode) {
    // These zeros stand only until the first accepted reply, whose decoded texts replace the whole
    // vector.
    values_.assign(valueCount, "0");
}

// The read command also fills the flush slot, so a flush() here would just send another read. With
// a value count of 0 the view starts empty.
RecordView::RecordView(const ViewKind &kind, protocol::CommandBlock &lastShown, uint8_t readCommand,
                       Decode decode)
    : RecordView(kind, lastShown, readCommand, readCommand, 0, decode) {}

void RecordView::init() {
    lastShown_.raw()[protocol::blockpos::kCommand] = kLastShownSentinel;
}

void RecordView::tick(CommandPort &port) {
    protocol::CommandBlock &block = port.block();
    // The views share this block and the comparison below takes in all of it, so leftover bytes
    // could make an unchanged reply look new.
    block.clear();
    block.setCommand(readCommand_);
    block.setLength(0);
    port.sendCommand();
    // A failed reply leaves before the copy is taken. If the old record returns after an error, it
    // still equals lastShown_ and causes no redraw.
    if (block == lastShown_ || block.returnCode() != 0) {
        return;
    }
    lastShown_ = block;
    show(decode_(block));
}

void RecordView::flush(CommandPort &port) {
    protocol::CommandBlock &block = port.block();
    block.setCommand(flushCommand_);
    block.setLength(0);
    port.sendCommand();
}

namespace {

// The counters first .. first + count - 1, as a span of exactly those: indexing the whole
// record from an offset is misread by GCC 12 at -O3 as an access outside it (-Warray-bounds).
template <class Counters>
std::vector<std::string> decimals(const Counters &counters, std::size_t first, std::size_t count) {
    // The caller must keep first + count within the record's counters, as subspan() does not have
    // to check it.
    const auto range = std::span(counters).subspan(first, count);
    std::vector<std::string> values;
    values.reserve(range.size());
    for (const auto counter : range) {
        values.push_back(std::to_string(counter));
    }
    return values;
}

}  // namespace

std::vector<std::string> operationalStatsValues(const protocol::CommandBlock &reply) {
    return decimals(protocol::decodeOperationalStats(reply.data()).counters, 0,
                    protocol::kOperationalCounterCount);
}

std::vector<std::string> protocolErrorValues(const protocol::CommandBlock &reply) {
    return decimals(protocol::decodeBscErrorStats(reply.data()).counters, 0,
                    protocol::kBscProtocolCounterCount);
}

// Starts at the index where protocolErrorValues() stops, in the same record. viewLabels() splits
// its labels at that index too, so the two must change together.
std::vector<std::string> multipointProtocolErrorValues(const protocol::CommandBlock &reply) {
    return decimals(protocol::decodeBscErrorStats(reply.data()).counters,
                    protocol::kBscProtocolCounterCount, protocol::kBscMultipointCounterCount);
}

std::vector<std::string> commErrorValues(const protocol::CommandBlock &reply) {
    return decimals(protocol::decodeCommsErrorStats(reply.data()).counters, 0,
                    protocol::kCommsErrorCounterCount);
}

}  // namespace kova::pello
