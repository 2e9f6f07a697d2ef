// The mailbox commands of the BSC V2 firmware, one handler each.
//
// Layouts of the commands no host program of the system sends (data from byte 15 of the
// block; anything not named is left as the host wrote it):
//   CAM_WRITE (0x04)              in: length 1..15, data = this station's identification for
//                                 circuit assurance, kept for the exchange on a switched line
//                                 (0x08 for another length). Out: nothing.
//   CAM_READ (0x05)               out: the identification the other station sent in the
//                                 last exchange of a switched line; 0x01 while none has been
//                                 received.
// BSC_READ on a passive station also sets header byte 14 to the direction of the text (the
// place of the sending end in the line's list of ends, from 1), and in streaming receive
// bsc_flags bit 3 (0x08) while the block goes on and bit 4 (0x10) for a failed block check.
// BSC_WRITE on a passive station answers 0x0B: it never transmits.
//   FLUSH_BSC_TEXT_BUFFERS (0x0D) in: length 0 (both queues) or 1 with data[0] bit 0 = the
//                                 receive queue, bit 1 = the transmit queue. Text of the
//                                 transmission under way stays. Out: length 2, data[0] =
//                                 received blocks dropped, data[1] = transmit blocks dropped.
//   SET_CONFIGURATION (0x0E)      in: length 48, data = a configuration record; its first
//                                 byte is ignored (the adapter information byte stays).
//                                 Only on a closed link (0x09 otherwise); 0x08 for another
//                                 length. Takes effect at once; card memory is not changed.
//   READ_CONFIGURATION (0x0F)     out: length 48, the record in use, the adapter information
//                                 byte first.
//   DELETE_STATION (0x21)         in: `station`. 0x07 for no such station and for station 0
//                                 of a point-to-point line (the other end).
//   DELETE_ALL_STATIONS (0x22)    removes every station added with ADD_STATION.
//   SET_GEN_SPEC_POLL (0x24)      in: length 1, data[0] = 1 general poll, 0 specific poll
//                                 (0x08 otherwise); LINK_STATUS reports it.
//   SET_STATION_STATUS (0x25)     in: `station`, length 1, data[0] bit 7 = enabled. 0x07 for
//                                 no such station.
// ADD_STATION's three data bytes (sent as 00 00 80): bytes 0 and 1 are not used; bit 7 of
// byte 2 adds the station enabled (a shorter data area adds it enabled).
// READ_MODEM_STATUS also reports DTR in bit 0 and RTS in bit 1 of its byte.
// An unassigned command code answers 0xFF.
#include "common/protocol/CodeVersion.h"
#include "common/protocol/Commands.h"
#include "common/protocol/ModemSignals.h"
#include "common/protocol/ReturnCodes.h"
#include "common/protocol/StationEntry.h"
#include "sim/firmware/BscFirmware.h"

namespace kova::sim::bscv2 {

using namespace protocol;

const BscFirmware::CommandEntry BscFirmware::kCommands[] = {
    {command::kBscRead, &BscFirmware::bscRead},
    {command::kBscWrite, &BscFirmware::bscWrite},
    {command::kOpenLink, &BscFirmware::openLink},
    {command::kCloseLink, &BscFirmware::closeLink},
    {command::kCamWrite, &BscFirmware::camWrite},
    {command::kCamRead, &BscFirmware::camRead},
    {command::kLinkStatus, &BscFirmware::linkStatus},
    {command::kReadOperationalStats, &BscFirmware::readOperationalStats},
    {command::kFlushOperationalStats, &BscFirmware::flushOperationalStats},
    {command::kReadCommsErrStats, &BscFirmware::readCommsErrStats},
    {command::kFlushCommsErrStats, &BscFirmware::flushCommsErrStats},
    {command::kReadBscErrStats, &BscFirmware::readBscErrStats},
    {command::kFlushBscErrStats, &BscFirmware::flushBscErrStats},
    {command::kFlushBscTextBuffers, &BscFirmware::flushBscTextBuffers},
    {command::kSetConfiguration, &BscFirmware::setConfiguration},
    {command::kReadConfiguration, &BscFirmware::readConfiguration},
    {command::kSetModemStatus, &BscFirmware::setModemStatus},
    {command::kReadModemStatus, &BscFirmware::readModemStatus},
    {command::kReadCodeVersion, &BscFirmware::readCodeVersion},
    {command::kAddStation, &BscFirmware::addStation},
    {command::kDeleteStation, &BscFirmware::deleteStation},
    {command::kDeleteAllStations, &BscFirmware::deleteAllStations},
    {command::kListStations, &BscFirmware::listStations},
    {command::kSetGenSpecPoll, &BscFirmware::setGenSpecPoll},
    {command::kSetStationStatus, &BscFirmware::setStationStatus},
    {0, nullptr},
};

uint8_t BscFirmware::checkTextStation(uint8_t station, bool) {
    // Point to point: station 0 is the other end, and the only one that carries text (a
    // multipoint image has handlers of its own).
    return station == 0 ? returncode::kOk : returncode::kInvalidStation;
}

uint8_t BscFirmware::bscRead(Request &r) {
    if (!engine_->open()) {
        return returncode::kDeviceClosed;
    }
    if (engine_->inCircuitAssurance()) {
        return returncode::kCircuitAssurance;
    }
    if (uint8_t code = checkTextStation(r.header.station, false); code != returncode::kOk) {
        return code;
    }
    TextQueue &queue = engine_->receiveQueue();
    if (queue.empty()) {
        return returncode::kNoTextAvailable;
    }
    QueuedText block = queue.pop();
    r.header.bscFlags = block.flags;
    r.header.reserved14 = block.direction;
    r.reply = std::move(block.text);
    return returncode::kOk;
}

uint8_t BscFirmware::bscWrite(Request &r) {
    if (!engine_->open()) {
        return returncode::kDeviceClosed;
    }
    if (engine_->inCircuitAssurance()) {
        return returncode::kCircuitAssurance;
    }
    if (engine_->passive()) {
        return fwcode::kPassiveStation;
    }
    if (uint8_t code = checkTextStation(r.header.station, true); code != returncode::kOk) {
        return code;
    }
    QueuedText text{r.data, static_cast<uint8_t>(r.header.bscFlags & 0x07)};
    if (!engine_->fitsFrame(text)) {
        return returncode::kTextTooLong;
    }
    if (!engine_->sendable(text)) {
        return fwcode::kBadData;
    }
    if (engine_->transmitQueue().full()) {
        return returncode::kTransmitBuffersFull;
    }
    engine_->transmitQueue().push(std::move(text));
    engine_->textQueued(r.nowUs);
    return returncode::kOk;
}

uint8_t BscFirmware::openLink(Request &r) {
    if (engine_->open()) {
        return fwcode::kAlreadyInState;
    }
    engine_->openLink(r.nowUs);
    return returncode::kOk;
}

uint8_t BscFirmware::closeLink(Request &r) {
    if (!engine_->open()) {
        return fwcode::kAlreadyInState;
    }
    engine_->closeLink(r.nowUs);
    return returncode::kOk;
}

uint8_t BscFirmware::camWrite(Request &r) {
    if (r.data.empty() || r.data.size() > kMaxIdentification) {
        return fwcode::kBadData;
    }
    engine_->setIdentification(r.data);
    return returncode::kOk;
}

uint8_t BscFirmware::camRead(Request &r) {
    if (engine_->remoteIdentification().empty()) {
        return fwcode::kNothingAvailable;
    }
    r.reply = engine_->remoteIdentification();
    return returncode::kOk;
}

uint8_t BscFirmware::linkStatus(Request &r) {
    auto bytes = encodeLinkStatus(engine_->status(r.nowUs));
    r.reply.assign(bytes.begin(), bytes.end());
    return returncode::kOk;
}

uint8_t BscFirmware::readOperationalStats(Request &r) {
    auto bytes = encodeOperationalStats(stats_.operational);
    r.reply.assign(bytes.begin(), bytes.end());
    return returncode::kOk;
}

uint8_t BscFirmware::flushOperationalStats(Request &) {
    stats_.operational = {};
    return returncode::kOk;
}

uint8_t BscFirmware::readCommsErrStats(Request &r) {
    auto bytes = encodeCommsErrorStats(stats_.commsErrors);
    r.reply.assign(bytes.begin(), bytes.end());
    return returncode::kOk;
}

uint8_t BscFirmware::flushCommsErrStats(Request &) {
    stats_.commsErrors = {};
    return returncode::kOk;
}

uint8_t BscFirmware::readBscErrStats(Request &r) {
    auto bytes = encodeBscErrorStats(stats_.bscErrors);
    r.reply.assign(bytes.begin(), bytes.end());
    return returncode::kOk;
}

uint8_t BscFirmware::flushBscErrStats(Request &) {
    stats_.bscErrors = {};
    return returncode::kOk;
}

uint8_t BscFirmware::flushBscTextBuffers(Request &r) {
    if (r.data.size() > 1) {
        return fwcode::kBadData;
    }
    uint8_t which = r.data.empty() ? 0x03 : r.data[0];
    std::size_t received = (which & 0x01) ? engine_->receiveQueue().clear() : 0;
    std::size_t transmit = (which & 0x02) ? engine_->flushWaitingText() : 0;
    r.reply = {static_cast<uint8_t>(received), static_cast<uint8_t>(transmit)};
    return returncode::kOk;
}

uint8_t BscFirmware::setConfiguration(Request &r) {
    if (r.data.size() != kBscConfigSize) {
        return fwcode::kBadData;
    }
    if (engine_->open()) {
        return fwcode::kLinkMustBeClosed;
    }
    BscConfig record;
    record.assignPrefix(r.data);
    record.bytes()[0] = settings_.adapterInformation;
    applySettings(readSettings(record), r.nowUs);
    return returncode::kOk;
}

uint8_t BscFirmware::readConfiguration(Request &r) {
    r.reply.assign(settings_.record.bytes().begin(), settings_.record.bytes().end());
    return returncode::kOk;
}

uint8_t BscFirmware::setModemStatus(Request &r) {
    if (r.data.size() != 1) {
        return fwcode::kBadData;
    }
    ModemControl control = decodeModemControl(r.data[0]);
    modem_->setControl(control.dtr, control.rts, r.nowUs);
    return returncode::kOk;
}

uint8_t BscFirmware::readModemStatus(Request &r) {
    uint8_t byte = encodeModemStatus(ModemStatus{modem_->dcd(), modem_->cts(r.nowUs)});
    byte |= encodeModemControl(ModemControl{modem_->dtr(), modem_->rts()});
    r.reply = {byte};
    return returncode::kOk;
}

uint8_t BscFirmware::readCodeVersion(Request &r) {
    r.reply = encodeCodeVersion(context_.image.versionString);
    return returncode::kOk;
}

uint8_t BscFirmware::addStation(Request &r) {
    bool enabled = r.data.size() < 3 || (r.data[2] & stationflags::kEnabled) != 0;
    uint8_t number = 0;
    switch (stations_.add(r.header.pollAddress, r.header.selectAddress, r.header.deviceAddress,
                          enabled, number)) {
        case AddResult::Duplicate:
            return returncode::kStationExists;
        case AddResult::Full:
            return returncode::kStationTableFull;
        case AddResult::Added:
            break;
    }
    r.header.station = number;
    return returncode::kOk;
}

uint8_t BscFirmware::deleteStation(Request &r) {
    return stations_.remove(r.header.station) ? returncode::kOk : returncode::kInvalidStation;
}

uint8_t BscFirmware::deleteAllStations(Request &) {
    stations_.removeAll();
    return returncode::kOk;
}

uint8_t BscFirmware::listStations(Request &r) {
    std::vector<StationEntry> entries;
    for (const Station &s : stations_.stations()) {
        StationEntry e;
        e.station = s.number;
        e.pollAddress = s.pollAddress;
        e.selectAddress = s.selectAddress;
        e.deviceAddress = s.deviceAddress;
        e.flags = s.enabled ? stationflags::kEnabled : 0;
        if (!multipoint_ && s.number == 0) {
            // The other end of the point-to-point line: its queues are the link's.
            if (engine_->open() && modem_->dcd()) {
                e.flags |= stationflags::kActive;
            }
            e.txDiscards = engine_->transmitDiscards();
            e.txQueueMax = static_cast<uint8_t>(engine_->transmitQueue().capacity());
            e.rxQueueMax = static_cast<uint8_t>(engine_->receiveQueue().capacity());
            e.txQueued = static_cast<uint8_t>(engine_->transmitQueue().size());
            e.rxQueued = static_cast<uint8_t>(engine_->receiveQueue().size());
        }
        entries.push_back(e);
    }
    r.reply = encodeStationList(entries);
    return returncode::kOk;
}

uint8_t BscFirmware::setGenSpecPoll(Request &r) {
    if (r.data.size() != 1 || r.data[0] > 1) {
        return fwcode::kBadData;
    }
    engine_->pollMode = r.data[0];
    return returncode::kOk;
}

uint8_t BscFirmware::setStationStatus(Request &r) {
    Station *station = stations_.find(r.header.station);
    if (station == nullptr) {
        return returncode::kInvalidStation;
    }
    if (r.data.size() != 1) {
        return fwcode::kBadData;
    }
    station->enabled = (r.data[0] & stationflags::kEnabled) != 0;
    return returncode::kOk;
}

}  // namespace kova::sim::bscv2
