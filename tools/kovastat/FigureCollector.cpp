/*
 * Turns a list of card numbers into a Reading with one entry per requested card, including cards
 * that fail. read takes a single cards word and passes each card to readCard with its registered
 * bit; readCard sends the commands and hands good replies to keepRecord. Request and reply share
 * the one block_, so a record must be decoded before the next send clears it, and one collector
 * cannot run two readings at once.
 */
#include "tools/kovastat/FigureCollector.h"

#include <span>

#include "common/protocol/Commands.h"
#include "common/protocol/ReturnCodes.h"

namespace kova::stat {

namespace {

// The cards word has 16 bits per half, so the highest shift is 16 + 15 = 31; a larger count would
// shift past its 32 bits.
constexpr unsigned kCardCount = 16;

// The read commands of a reading, in the order they are sent.
constexpr uint8_t kReadCommands[] = {
    protocol::command::kLinkStatus, protocol::command::kReadModemStatus,
    protocol::command::kReadOperationalStats, protocol::command::kReadBscErrStats,
    protocol::command::kReadCommsErrStats};

// Keeps the record of a carried-out read command. Records are read at their fixed places in
// the data area whatever length the reply gives, as the monitor reads them.
void keepRecord(CardFigures &figures, uint8_t command, std::span<const uint8_t> data) {
    switch (command) {
        case protocol::command::kLinkStatus:
            figures.link = protocol::decodeLinkStatus(data);
            break;
        case protocol::command::kReadModemStatus:
            figures.modem = protocol::decodeModemStatus(data[0]);
            break;
        case protocol::command::kReadOperationalStats:
            figures.operational = protocol::decodeOperationalStats(data);
            break;
        case protocol::command::kReadBscErrStats:
            figures.bscErrors = protocol::decodeBscErrorStats(data);
            break;
        case protocol::command::kReadCommsErrStats:
            figures.commsErrors = protocol::decodeCommsErrorStats(data);
            break;
        // A command added to kReadCommands without a case here would be sent and its reply
        // dropped.
        default:
            break;
    }
}

}  // namespace

std::string_view outcomeText(CardOutcome outcome) {
    switch (outcome) {
        case CardOutcome::Answered:
            return "ok";
        case CardOutcome::TimedOut:
            return "timed out";
        case CardOutcome::NotReadable:
            break;
    }
    return "not readable";
}

// Both references are kept, so the two objects must outlive the collector.
FigureCollector::FigureCollector(cardselect::ToolCards &cards, CardLocator &locator)
    : cards_(cards), locator_(locator) {}

Reading FigureCollector::read(const std::vector<unsigned> &selection) {
    Reading reading;
    // Read before the driver is opened, so it is filled in even when opening fails.
    reading.timeoutSeconds = locator_.timeoutSeconds();
    reading.driverOpen = cards_.setup() != 0;
    if (!reading.driverOpen) {
        return reading;
    }
    // Read before this reading registers anything, so the low half names the other programs'
    // registrations.
    const uint32_t cardsWord = cards_.getCards();
    std::vector<unsigned> wanted = selection;
    if (wanted.empty()) {
        for (unsigned card = 0; card < kCardCount; ++card) {
            // The high half marks configured cards: 0x00090008 selects cards 0 and 3, and its low
            // half marks only card 3 as registered.
            if (cardsWord & (1u << (16 + card))) {
                wanted.push_back(card);
            }
        }
    }
    for (unsigned card : wanted) {
        reading.cards.push_back(readCard(card, (cardsWord & (1u << card)) != 0));
    }
    return reading;
}

uint8_t FigureCollector::send(unsigned card, uint8_t command) {
    block_.clear();
    block_.setCommand(command);
    block_.setLength(0);
    return cards_.control(block_, static_cast<uint8_t>(card));
}

CardFigures FigureCollector::readCard(unsigned card, bool registered) {
    CardFigures figures;
    figures.card = card;
    figures.place = locator_.locate(card);
    figures.registered = registered;
    // Nothing was registered, so this return needs no deregistration.
    if (cards_.registerCard(static_cast<uint8_t>(card)) == 0) {
        figures.outcome = CardOutcome::NotReadable;
        return figures;
    }
    // Stands unless a time-out occurs; any other error code just leaves that record empty.
    figures.outcome = CardOutcome::Answered;

    for (const uint8_t command : kReadCommands) {
        const uint8_t code = send(card, command);
        if (code == protocol::returncode::kHardwareTimeout) {
            figures.outcome = CardOutcome::TimedOut;
            ++figures.timeouts;
            // Leaves the loop rather than the function, so the card is still deregistered and
            // records already decoded are kept.
            break;
        }
        if (code == protocol::returncode::kOk) {
            keepRecord(figures, command, block_.data());
        }
    }
    cards_.deregisterCard(static_cast<uint8_t>(card));
    return figures;
}

}  // namespace kova::stat
