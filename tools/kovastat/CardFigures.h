#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/protocol/BscErrorStats.h"
#include "common/protocol/CommsErrorStats.h"
#include "common/protocol/LinkStatus.h"
#include "common/protocol/ModemSignals.h"
#include "common/protocol/OperationalStats.h"

// What one reading of the cards found: for every card read, where it is configured, whether
// other programs have it registered, and the records its firmware returned. A record is
// present only when its read command answered with return code 0.
namespace kova::stat {

// Where a card is configured, from the card settings store.
struct CardPlace {
    std::string model;     // "ISA" (T310, T320 or T380), "T440", or "unknown"
    std::string location;  // "io 0x360, window 0xD000:0x0000" or "bus 2, slot 11, CPU A"
};

enum class CardOutcome : uint8_t {
    Answered,     // every read command was sent; each record it answered is present
    TimedOut,     // a read command ran into the library's time-out; the rest were not sent
    NotReadable,  // the card could not be registered (it is being loaded, or the call timed out)
};

struct CardFigures {
    unsigned card = 0;
    CardPlace place;
    // Some program had the card registered when the reading began (before this one's own
    // registration).
    bool registered = false;
    CardOutcome outcome = CardOutcome::NotReadable;
    // Read commands that came back with the library's time-out (0 or 1: the first one ends
    // the card's reading).
    unsigned timeouts = 0;

    std::optional<protocol::LinkStatus> link;
    std::optional<protocol::ModemStatus> modem;
    std::optional<protocol::OperationalStats> operational;
    std::optional<protocol::BscErrorStats> bscErrors;
    std::optional<protocol::CommsErrorStats> commsErrors;
};

struct Reading {
    // False when the driver could not be opened; no card was read then.
    bool driverOpen = false;
    // The library's time-out in seconds (kova.ini), the longest a stuck card holds a reading.
    uint32_t timeoutSeconds = 0;
    std::vector<CardFigures> cards;
};

// "ok", "timed out" or "not readable".
std::string_view outcomeText(CardOutcome outcome);

}  // namespace kova::stat
