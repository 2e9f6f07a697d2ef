/*
 * Stands in for the card library and the locator in the collector's tests. A test fills the map of
 * cards, and the fake derives the configured bits, the registration results and the encoded
 * replies from it. The log of commands and the registration counts stay readable afterwards, so a
 * test can check what was sent and whether each registration was given back.
 */
#pragma once

#include <map>
#include <set>
#include <vector>

#include "common/cardselect/ToolCards.h"
#include "common/protocol/Commands.h"
#include "common/protocol/ReturnCodes.h"
#include "tools/kovastat/CardLocator.h"

// Cards held in the test: each answers the read commands with the records set here; a stuck
// card answers every command with the library's time-out. Every call is logged.
namespace kova::stat::testing {

struct FakeCard {
    protocol::LinkStatus link;
    // The raw reply byte, sent as it stands, so that the code under test has to decode it.
    uint8_t modemByte = 0;
    protocol::OperationalStats operational;
    protocol::BscErrorStats bscErrors;
    protocol::CommsErrorStats commsErrors;
    bool stuck = false;
    bool refusesRegistration = false;
    std::set<uint8_t> failingCommands;  // answered with return code 0x01
};

class FakeCards : public cardselect::ToolCards {
  public:
    // An entry makes the card configured; cards[3] alone adds one with default records.
    std::map<unsigned, FakeCard> cards;
    uint32_t registeredBits = 0;
    bool driverOpens = true;
    std::vector<std::pair<unsigned, uint8_t>> sent;  // card, command
    std::map<unsigned, int> registrations;           // our own count per card

    int setup() override { return driverOpens ? 1 : 0; }
    int cleanup() override { return 1; }
    uint32_t getCards() override {
        uint32_t word = registeredBits;
        for (const auto &[number, card] : cards) {
            // Configured cards sit in the upper half of the word, registered ones in the lower:
            // card 5 sets bit 21 here, and its registered bit is bit 5.
            word |= 1u << (16 + number);
        }
        return word;
    }
    int registerCard(uint8_t card) override {
        auto it = cards.find(card);
        if (it == cards.end() || it->second.refusesRegistration) {
            return 0;
        }
        // 2 for the first registration, 1 for a further one; 0 above means refused.
        return ++registrations[card] == 1 ? 2 : 1;
    }
    int deregisterCard(uint8_t card) override {
        if (registrations[card] == 0) {
            return 0;
        }
        // Mirrors registerCard(): 2 when the last registration goes, 1 while others remain. The
        // check above keeps the count from going below zero.
        return --registrations[card] == 0 ? 2 : 1;
    }
    uint8_t control(protocol::CommandBlock &block, uint8_t number) override {
        using namespace protocol;
        // Logged before the card's state is looked at, so commands that time out or fail count as
        // sent.
        sent.emplace_back(number, block.command());
        // at() throws for a card the test did not set up.
        FakeCard &card = cards.at(number);
        if (card.stuck) {
            block.setReturnCode(returncode::kHardwareTimeout);
            return returncode::kHardwareTimeout;
        }
        if (card.failingCommands.count(block.command())) {
            block.setReturnCode(0x01);
            return 0x01;
        }
        std::vector<uint8_t> reply;
        switch (block.command()) {
            case command::kLinkStatus: {
                const auto bytes = encodeLinkStatus(card.link);
                reply.assign(bytes.begin(), bytes.end());
                break;
            }
            case command::kReadModemStatus:
                reply = {card.modemByte};
                break;
            case command::kReadOperationalStats: {
                const auto bytes = encodeOperationalStats(card.operational);
                reply.assign(bytes.begin(), bytes.end());
                break;
            }
            case command::kReadBscErrStats: {
                const auto bytes = encodeBscErrorStats(card.bscErrors);
                reply.assign(bytes.begin(), bytes.end());
                break;
            }
            case command::kReadCommsErrStats: {
                const auto bytes = encodeCommsErrorStats(card.commsErrors);
                reply.assign(bytes.begin(), bytes.end());
                break;
            }
            // Another command gets an empty payload and the good return code.
            default:
                break;
        }
        block.setPayload(reply);
        block.setReturnCode(returncode::kOk);
        return returncode::kOk;
    }
};

class FakeLocator : public CardLocator {
  public:
    CardPlace locate(unsigned card) override {
        return {card == 2 ? "T440" : "ISA", "place " + std::to_string(card)};
    }
    uint32_t timeoutSeconds() override { return 7; }
};

}  // namespace kova::stat::testing
