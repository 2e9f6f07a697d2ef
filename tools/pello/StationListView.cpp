/*
 * Turns a station reply into fixed-width, sorted list lines. RecordView::tick() fetches the reply,
 * decides whether it is new and calls stationListValues() as its decoder. The view itself adds
 * only the pause, which holds back that whole tick.
 */
#include "tools/pello/StationListView.h"

#include <algorithm>
#include <cstdio>

#include "common/protocol/Commands.h"

namespace kova::pello {

std::string stationStatusText(uint8_t flags) {
    // Each word is padded to 9 characters, so the status is 18 wide whatever the flags and the
    // queue columns stay aligned.
    std::string text = (flags & protocol::stationflags::kEnabled) ? "Enabled  " : "Disabled ";
    text += (flags & protocol::stationflags::kActive) ? "Active   " : "Inactive ";
    return text;
}

std::string stationLine(const protocol::StationEntry &e) {
    char line[96];
    std::snprintf(line, sizeof line, "%02X %02X %02X %02X %02X %-19s %3u/%3u %3u/%3u   %3u",
                  e.station, e.pollAddress, e.selectAddress, e.deviceAddress, e.flags,
                  stationStatusText(e.flags).c_str(), e.txQueued, e.txQueueMax, e.rxQueued,
                  e.rxQueueMax, e.txDiscards);
    return line;
}

std::vector<std::string> stationListValues(const protocol::CommandBlock &reply) {
    std::vector<std::string> lines;
    for (const protocol::StationEntry &e :
         protocol::decodeStationList(reply.data(), reply.length())) {
        lines.push_back(stationLine(e));
    }
    // Text order equals station order because the number leads as two upper-case hex digits with a
    // leading zero: "09", "0A", "10".
    std::sort(lines.begin(), lines.end());
    return lines;
}

StationListView::StationListView(const ViewKind &kind, protocol::CommandBlock &lastShown)
    : RecordView(kind, lastShown, protocol::command::kListStations, stationListValues) {}

void StationListView::init() {
    RecordView::init();
    paused_ = false;
}

void StationListView::tick(CommandPort &port) {
    // The last-shown copy is untouched while paused, so after Continue the list is redrawn only if
    // the reply differs from it.
    if (!paused_) {
        RecordView::tick(port);
    }
}

}  // namespace kova::pello
