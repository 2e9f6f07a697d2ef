#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/protocol/StationEntry.h"
#include "tools/pello/RecordView.h"

// The Station List: the multipoint station table as lines of a list box in a fixed-pitch font,
// under a fixed heading, one line per entry of the LIST_STATIONS reply, kept sorted by text
// (so in ascending order of station number). Button 100 pauses and continues the updates;
// while paused the view sends nothing. values() are the list's lines.
namespace kova::pello {

inline constexpr std::string_view kStationListHeading =
    "ST PO SE DV FL STATUS              TXQ/MAX RXQ/MAX TXDISC";
inline constexpr uint16_t kPauseButtonId = 100;
inline constexpr const char *kPauseText = "Pause";
inline constexpr const char *kContinueText = "Continue";

// One line: station, poll, select and device address, flags, the status text, the queues
// "queued/max" and the transmit discards.
std::string stationLine(const protocol::StationEntry &entry);
// "Enabled  " or "Disabled " (bit 7), then "Active   " or "Inactive " (bit 0).
std::string stationStatusText(uint8_t flags);
// The lines of a reply: length / 10 entries, sorted.
std::vector<std::string> stationListValues(const protocol::CommandBlock &reply);

class StationListView : public RecordView {
  public:
    StationListView(const ViewKind &kind, protocol::CommandBlock &lastShown);

    // Also sets the view to updating.
    void init() override;
    void tick(CommandPort &port) override;
    bool hasFlush() const override { return false; }

    void togglePause() { paused_ = !paused_; }
    bool paused() const { return paused_; }
    // The text of button 100.
    const char *pauseButtonText() const { return paused_ ? kContinueText : kPauseText; }

  private:
    bool paused_ = false;
};

}  // namespace kova::pello
