// The mailbox commands a multipoint image answers in its own way: text goes to and comes
// from the stations of the table, each with its own queues, and the link is the multipoint
// engine. Every other command is the point-to-point image's (FirmwareCommands.cpp).
//
// BSC_READ with `station` 0xFF reads the oldest text of any station; the reply's `station`
// names the station that sent it. ADD_STATION answers 0x08 for an address that cannot stand
// before ENQ on the line (a control character of the code set).
#include <array>

#include "common/protocol/Commands.h"
#include "common/protocol/ReturnCodes.h"
#include "common/protocol/StationEntry.h"
#include "sim/bsc/FrameEncoder.h"
#include "sim/firmware/BscFirmware.h"

namespace kova::sim::bscv2 {

using namespace protocol;

// The entry with the null handler closes the table, so a new command goes above it.
const BscFirmware::CommandEntry BscFirmware::kMultipointCommands[] = {
    {command::kBscRead, &BscFirmware::mpBscRead},
    {command::kBscWrite, &BscFirmware::mpBscWrite},
    {command::kOpenLink, &BscFirmware::mpOpenLink},
    {command::kCloseLink, &BscFirmware::mpCloseLink},
    {command::kLinkStatus, &BscFirmware::mpLinkStatus},
    {command::kFlushBscTextBuffers, &BscFirmware::mpFlushBscTextBuffers},
    {command::kSetConfiguration, &BscFirmware::mpSetConfiguration},
    {command::kAddStation, &BscFirmware::mpAddStation},
    {command::kDeleteStation, &BscFirmware::mpDeleteStation},
    {command::kDeleteAllStations, &BscFirmware::mpDeleteAllStations},
    {command::kListStations, &BscFirmware::mpListStations},
    {command::kSetGenSpecPoll, &BscFirmware::mpSetGenSpecPoll},
    {0, nullptr},
};

// Takes one text off a station's receive queue. The request header is rewritten for the reply, so
// the station asked for is gone from it afterwards.
uint8_t BscFirmware::mpBscRead(Request &r) {
    if (!mp_->open()) {
        return returncode::kDeviceClosed;
    }
    uint8_t station = r.header.station;
    if (station == MultipointEngine::kAnyStation) {
        std::optional<uint8_t> sender = mp_->stationWithText();
        if (!sender) {
            return returncode::kNoTextAvailable;
        }
        // From here on the wildcard is replaced by a real number, which also goes back in the
        // reply header.
        station = *sender;
    } else if (stations_.find(station) == nullptr) {
        // An unknown number has to be refused before receiveQueue is called, because that call
        // creates queues for whatever number it is given.
        return returncode::kInvalidStation;
    }
    TextQueue &queue = mp_->receiveQueue(station);
    if (queue.empty()) {
        return returncode::kNoTextAvailable;
    }
    QueuedText block = queue.pop();
    r.header.station = station;
    r.header.bscFlags = block.flags;
    r.reply = std::move(block.text);
    return returncode::kOk;
}

// The checks run from link to station to text to queue room, and the text is moved in only after
// the last one, so a refused write leaves the queue as it was.
uint8_t BscFirmware::mpBscWrite(Request &r) {
    if (!mp_->open()) {
        return returncode::kDeviceClosed;
    }
    uint8_t station = r.header.station;
    if (stations_.find(station) == nullptr) {
        return returncode::kInvalidStation;
    }
    if (!mp_->stationActive(station, r.nowUs)) {
        return returncode::kStationInactive;
    }
    // Only the low three flag bits are kept with the text: 0x0F from the host is stored as 0x07.
    QueuedText text{r.data, static_cast<uint8_t>(r.header.bscFlags & 0x07)};
    if (!mp_->fitsFrame(text)) {
        return returncode::kTextTooLong;
    }
    if (!mp_->sendable(text)) {
        return fwcode::kBadData;
    }
    TextQueue &queue = mp_->transmitQueue(station);
    if (queue.full()) {
        return returncode::kTransmitBuffersFull;
    }
    queue.push(std::move(text));
    // Must follow the push: on an idle or pausing control station this starts a round at once, and
    // the round looks into the queue to decide whether to select the station.
    mp_->textQueued(r.nowUs);
    return returncode::kOk;
}

uint8_t BscFirmware::mpOpenLink(Request &r) {
    if (mp_->open()) {
        return fwcode::kAlreadyInState;
    }
    mp_->openLink(r.nowUs);
    return returncode::kOk;
}

uint8_t BscFirmware::mpCloseLink(Request &r) {
    if (!mp_->open()) {
        return fwcode::kAlreadyInState;
    }
    mp_->closeLink(r.nowUs);
    return returncode::kOk;
}

// Answered with the link closed as well; the closed state is part of the status.
uint8_t BscFirmware::mpLinkStatus(Request &r) {
    auto bytes = encodeLinkStatus(mp_->status());
    r.reply.assign(bytes.begin(), bytes.end());
    return returncode::kOk;
}

uint8_t BscFirmware::mpFlushBscTextBuffers(Request &r) {
    if (r.data.size() > 1) {
        return fwcode::kBadData;
    }
    // No data byte means both directions. With 0x02 only waiting text is dropped, and the first
    // reply byte is 0.
    uint8_t which = r.data.empty() ? 0x03 : r.data[0];
    std::size_t received = (which & 0x01) ? mp_->flushReceived() : 0;
    std::size_t transmit = (which & 0x02) ? mp_->flushWaitingText() : 0;
    r.reply = {static_cast<uint8_t>(received), static_cast<uint8_t>(transmit)};
    return returncode::kOk;
}

uint8_t BscFirmware::mpSetConfiguration(Request &r) {
    // Only a record of full size needs the link closed; a request of another size goes to
    // setConfiguration whatever the link's state.
    if (r.data.size() == kBscConfigSize && mp_->open()) {
        return fwcode::kLinkMustBeClosed;
    }
    return setConfiguration(r);
}

uint8_t BscFirmware::mpAddStation(Request &r) {
    std::array<uint8_t, 3> addresses{r.header.pollAddress, r.header.selectAddress,
                                     r.header.deviceAddress};
    // Checked under the code set now in force and before the table is touched, so a refused
    // address leaves the table as it was.
    if (!bsc::canSendAsEnqPrefix(settings_.codeSet, addresses)) {
        return fwcode::kBadData;
    }
    uint8_t code = addStation(r);
    // Called whatever addStation returned. With nothing under way on an open control station, it
    // begins a new round that includes the added station.
    mp_->stationsChanged(r.nowUs);
    return code;
}

uint8_t BscFirmware::mpDeleteStation(Request &r) {
    uint8_t code = deleteStation(r);
    // The table entry has to be gone first: stationsChanged erases the queues of numbers it no
    // longer finds there, along with the text still in them.
    mp_->stationsChanged(r.nowUs);
    return code;
}

uint8_t BscFirmware::mpDeleteAllStations(Request &r) {
    uint8_t code = deleteAllStations(r);
    mp_->stationsChanged(r.nowUs);
    return code;
}

// Builds the list in table order from two sources: addresses and the enabled flag from the table,
// activity, queues and discards from the engine.
uint8_t BscFirmware::mpListStations(Request &r) {
    std::vector<StationEntry> entries;
    for (const Station &s : stations_.stations()) {
        StationEntry e;
        e.station = s.number;
        e.pollAddress = s.pollAddress;
        e.selectAddress = s.selectAddress;
        e.deviceAddress = s.deviceAddress;
        e.flags = s.enabled ? stationflags::kEnabled : 0;
        // Activity is judged at the time of the request, since on a tributary it lapses with time.
        if (mp_->stationActive(s.number, r.nowUs)) {
            e.flags |= stationflags::kActive;
        }
        // Asking for the queues creates them for a station that has had no traffic yet, so it is
        // listed too, with nothing queued.
        const TextQueue &tx = mp_->transmitQueue(s.number);
        const TextQueue &rx = mp_->receiveQueue(s.number);
        e.txDiscards = mp_->transmitDiscards(s.number);
        e.txQueueMax = static_cast<uint8_t>(tx.capacity());
        e.rxQueueMax = static_cast<uint8_t>(rx.capacity());
        e.txQueued = static_cast<uint8_t>(tx.size());
        e.rxQueued = static_cast<uint8_t>(rx.size());
        entries.push_back(e);
    }
    r.reply = encodeStationList(entries);
    return returncode::kOk;
}

uint8_t BscFirmware::mpSetGenSpecPoll(Request &r) {
    if (r.data.size() != 1 || r.data[0] > 1) {
        return fwcode::kBadData;
    }
    // The control station reads the mode again for each station it considers for a poll, so a
    // change takes effect within the running round. Value 1 selects general polls, 0 polls station
    // by station.
    mp_->pollMode = r.data[0];
    return returncode::kOk;
}

}  // namespace kova::sim::bscv2
