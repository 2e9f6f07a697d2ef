/*
 * Runs a card's link and answers the host through a mailbox in card memory. start has to come
 * first: it attaches the port and has applySettings build the modem and the engines, which the
 * other calls use. A host write first brings the link up to the present and then serves at most
 * one command, whose handler works on the engine, the statistics or the station table. The engines
 * share the statistics and the notify events with this class, and the events collected since the
 * last reply leave with the next one.
 */
#include "sim/firmware/BscFirmware.h"

#include <algorithm>

namespace kova::sim::bscv2 {

using namespace protocol;

namespace {

// The seed depends only on the card's name and cpu, so a card gets the same one each time its
// engine is built.
uint64_t seedFor(const CardIdentity &card) {
    uint64_t hash = 1469598103934665603ULL;  // FNV-1a of the card's end name
    for (unsigned char c : card.name) {
        hash = (hash ^ c) * 1099511628211ULL;
    }
    return (hash ^ static_cast<unsigned char>(card.cpu)) * 1099511628211ULL;
}

BscConfig readRecord(const CardMemory &memory) {
    BscConfig record;
    memory.read(kConfigOffset, record.bytes());
    return record;
}

}  // namespace

// A card on no line uses its own port, so the rest of the code can use port_ without asking
// whether there is a line.
BscFirmware::BscFirmware(const ProgramContext &context)
    : context_(context),
      multipoint_(context.image.multipoint),
      port_(context.linePort != nullptr ? *context.linePort : ownPort_),
      stations_(!context.image.multipoint) {}

BscFirmware::~BscFirmware() {
    // stop clears running_, so a port it has already detached is not detached again here.
    if (running_) {
        port_.detach();
    }
}

void BscFirmware::start(uint64_t nowUs) {
    running_ = true;
    port_.attach();
    applySettings(readSettings(readRecord(context_.memory)), nowUs);
    modem_->start(nowUs);
    if (settings_.autoOpen) {
        if (mp_) {
            mp_->openLink(nowUs);
        } else {
            engine_->openLink(nowUs);
        }
        events_ = {};  // opening at start is no event the host has to be told about
    }
    // Ready: no command is pending.
    context_.memory.write(kMailboxFlagOffset, 0);
}

// Builds the modem and the engines anew, at start and again when the host sets a configuration.
// What the host had set on the old ones (DTR and RTS, poll modes, identification) is read first
// and carried over. Statistics, events and stations belong to this object and stay as they are.
void BscFirmware::applySettings(const FirmwareSettings &settings, uint64_t nowUs) {
    bool dtr = modem_ ? modem_->dtr() : false;
    bool rts = modem_ ? modem_->hostRts() : false;
    bool hadModem = modem_ != nullptr;
    settings_ = settings;
    modem_ = std::make_unique<Modem>(port_, settings_.switchedCtsRts, settings_.waitCtsUs);
    if (hadModem) {
        modem_->setControl(dtr, rts, nowUs);
    }
    uint8_t pollMode = engine_ ? engine_->pollMode : 0;
    std::vector<uint8_t> identification =
        engine_ ? engine_->identification() : std::vector<uint8_t>{};
    engine_ = std::make_unique<LinkEngine>(settings_, port_, *modem_, stats_, events_,
                                           seedFor(context_.card));
    engine_->pollMode = pollMode;
    // A multipoint image has engine_ as well, because the handlers it takes from kCommands, such
    // as camWrite, work on it.
    if (multipoint_) {
        uint8_t mpPollMode = mp_ ? mp_->pollMode : 0;
        mp_ = std::make_unique<MultipointEngine>(settings_, port_, *modem_, stats_, events_,
                                                 stations_);
        mp_->pollMode = mpPollMode;
    }
    engine_->setIdentification(std::move(identification));
}

void BscFirmware::stop() {
    if (running_) {
        running_ = false;
        port_.detach();
    }
}

void BscFirmware::hostWrote(uint64_t nowUs) {
    if (!running_) {
        return;
    }
    // Let the link catch up to now first, so the command sees the link as it stands.
    tick(nowUs);
    serveMailbox(nowUs);
}

void BscFirmware::tick(uint64_t nowUs) {
    // When mp_ exists it alone is driven by the clock, and nextWakeup asks the same engine.
    if (running_ && mp_) {
        mp_->tick(nowUs);
    } else if (running_) {
        engine_->tick(nowUs);
    }
}

std::optional<uint64_t> BscFirmware::nextWakeup() const {
    if (!running_) {
        return std::nullopt;
    }
    return mp_ ? mp_->nextWakeup() : engine_->nextWakeup();
}

std::string BscFirmware::describe() const {
    return "firmware " + context_.image.versionString;
}

BscFirmware::Handler BscFirmware::findHandler(const CommandEntry *table, uint8_t code) {
    for (const CommandEntry *entry = table; entry->handler != nullptr; ++entry) {
        if (entry->code == code) {
            return entry->handler;
        }
    }
    return nullptr;
}

void BscFirmware::serveMailbox(uint64_t nowUs) {
    const CardMemory &memory = context_.memory;
    if (memory.read(kMailboxFlagOffset) == 0) {
        return;
    }
    std::array<uint8_t, kBlockHeaderSize> headerBytes{};
    memory.read(kMailboxBlockOffset, headerBytes);
    Request request;
    request.header = decodeCommandHeader(headerBytes);
    request.nowUs = nowUs;
    // The length is the host's own figure, so it is capped to keep the read within the data a
    // block can carry.
    request.data.resize(std::min<std::size_t>(request.header.length, kMaxBlockData));
    memory.read(kMailboxDataOffset, request.data);

    uint8_t returnCode = fwcode::kUnknownCommand;
    // The multipoint table is searched first, so its handlers replace those with the same code.
    // Other codes fall through to kCommands, and one found in neither keeps the return code 0xFF.
    Handler handler =
        multipoint_ ? findHandler(kMultipointCommands, request.header.command) : nullptr;
    if (handler == nullptr) {
        handler = findHandler(kCommands, request.header.command);
    }
    if (handler != nullptr) {
        returnCode = (this->*handler)(request);
    }
    if (request.reply.size() > kMaxBlockData) {
        request.reply.resize(kMaxBlockData);
    }
    // Copied only after the handler has run, because handlers answer in the header too: bscRead
    // sets the flags and addStation the station number.
    CommandHeader reply = request.header;
    reply.returnCode = returnCode;
    reply.length = static_cast<uint16_t>(request.reply.size());
    // Taken after the handler, so events raised by the command itself go out with its own reply.
    // Clearing them then keeps an event from being reported twice.
    reply.notify = events_.word;
    reply.notifyExtended = events_.extended;
    events_ = {};
    memory.write(kMailboxDataOffset, request.reply);
    memory.write(kMailboxBlockOffset, encodeCommandHeader(reply));
    // The flag goes last: the host reads the reply once it sees 0.
    memory.write(kMailboxFlagOffset, 0);
}

std::unique_ptr<CardProgram> makeBscFirmware(const ProgramContext &context) {
    return std::make_unique<BscFirmware>(context);
}

}  // namespace kova::sim::bscv2
