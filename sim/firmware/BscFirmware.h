#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/protocol/CommandBlock.h"
#include "sim/CardProgram.h"
#include "sim/firmware/FirmwareSettings.h"
#include "sim/firmware/LinkEngine.h"
#include "sim/firmware/Modem.h"
#include "sim/firmware/MultipointEngine.h"
#include "sim/firmware/Notify.h"
#include "sim/firmware/StationTable.h"
#include "sim/firmware/Statistics.h"
#include "sim/line/Line.h"

// The BSC V2 firmware as it runs on a card: it reads its configuration at 0x0010, serves the
// mailbox, and runs the link over the card's line port. Halting the processor destroys it;
// a new start makes a fresh one.
//
// Mailbox: when the flag at 0xF000 is nonzero, the command in the block at 0xF001 (data from
// 0xF010) is carried out, the reply header and `length` data bytes are written, and the flag
// is written 0 last. Every reply carries the pending notify events (Notify.h) and clears them.
namespace kova::sim::bscv2 {

// Return codes of our own, beside those the tools know.
namespace fwcode {
inline constexpr uint8_t kAlreadyInState = 0x01;    // OPEN_LINK on an open link, CLOSE on closed
inline constexpr uint8_t kNothingAvailable = 0x01;  // CAM_READ with no identification received
inline constexpr uint8_t kBadData = 0x08;           // the command's data is not acceptable
inline constexpr uint8_t kLinkMustBeClosed = 0x09;  // SET_CONFIGURATION on an open link
inline constexpr uint8_t kPassiveStation = 0x0B;    // BSC_WRITE on a passive station
inline constexpr uint8_t kUnknownCommand = 0xFF;
}  // namespace fwcode

// The longest identification CAM_WRITE keeps.
inline constexpr std::size_t kMaxIdentification = 15;

class BscFirmware : public CardProgram {
  public:
    explicit BscFirmware(const ProgramContext &context);
    ~BscFirmware() override;

    void start(uint64_t nowUs) override;
    void stop() override;
    void hostWrote(uint64_t nowUs) override;
    void tick(uint64_t nowUs) override;
    std::optional<uint64_t> nextWakeup() const override;
    std::string describe() const override;

  private:
    struct Request {
        protocol::CommandHeader header;
        std::vector<uint8_t> data;   // the data the host sent
        std::vector<uint8_t> reply;  // the data of the reply
        uint64_t nowUs = 0;
    };
    using Handler = uint8_t (BscFirmware::*)(Request &);
    struct CommandEntry {
        uint8_t code;
        Handler handler;
    };
    static const CommandEntry kCommands[];
    // The handlers a multipoint image runs in place of those of kCommands.
    static const CommandEntry kMultipointCommands[];
    // The handler of a command code in a table ended by a null handler; null when none.
    static Handler findHandler(const CommandEntry *table, uint8_t code);

    void serveMailbox(uint64_t nowUs);
    void applySettings(const FirmwareSettings &settings, uint64_t nowUs);

    // One handler per command (FirmwareCommands.cpp).
    uint8_t bscRead(Request &r);
    uint8_t bscWrite(Request &r);
    uint8_t openLink(Request &r);
    uint8_t closeLink(Request &r);
    uint8_t camWrite(Request &r);
    uint8_t camRead(Request &r);
    uint8_t linkStatus(Request &r);
    uint8_t readOperationalStats(Request &r);
    uint8_t flushOperationalStats(Request &r);
    uint8_t readCommsErrStats(Request &r);
    uint8_t flushCommsErrStats(Request &r);
    uint8_t readBscErrStats(Request &r);
    uint8_t flushBscErrStats(Request &r);
    uint8_t flushBscTextBuffers(Request &r);
    uint8_t setConfiguration(Request &r);
    uint8_t readConfiguration(Request &r);
    uint8_t setModemStatus(Request &r);
    uint8_t readModemStatus(Request &r);
    uint8_t readCodeVersion(Request &r);
    uint8_t addStation(Request &r);
    uint8_t deleteStation(Request &r);
    uint8_t deleteAllStations(Request &r);
    uint8_t listStations(Request &r);
    uint8_t setGenSpecPoll(Request &r);
    uint8_t setStationStatus(Request &r);
    // BSC_READ and BSC_WRITE: 0 when the station may carry text, else its return code.
    uint8_t checkTextStation(uint8_t station, bool writing);

    // The multipoint image's handlers (MultipointCommands.cpp).
    uint8_t mpBscRead(Request &r);
    uint8_t mpBscWrite(Request &r);
    uint8_t mpOpenLink(Request &r);
    uint8_t mpCloseLink(Request &r);
    uint8_t mpLinkStatus(Request &r);
    uint8_t mpFlushBscTextBuffers(Request &r);
    uint8_t mpSetConfiguration(Request &r);
    uint8_t mpAddStation(Request &r);
    uint8_t mpDeleteStation(Request &r);
    uint8_t mpDeleteAllStations(Request &r);
    uint8_t mpListStations(Request &r);
    uint8_t mpSetGenSpecPoll(Request &r);

    ProgramContext context_;
    bool multipoint_;
    line::LinePort ownPort_;  // the port of a card that is on no line
    line::LinePort &port_;
    FirmwareSettings settings_;
    Statistics stats_;
    NotifyEvents events_;
    StationTable stations_;
    std::unique_ptr<Modem> modem_;
    std::unique_ptr<LinkEngine> engine_;
    std::unique_ptr<MultipointEngine> mp_;  // a multipoint image's link, in place of engine_
    bool running_ = false;
};

std::unique_ptr<CardProgram> makeBscFirmware(const ProgramContext &context);

}  // namespace kova::sim::bscv2
