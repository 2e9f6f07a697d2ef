#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/cardselect/ToolSettings.h"
#include "common/ui/UiPort.h"

// The start-up and change-of-card sequences that the monitor, the tester and the receiver
// share: which card a tool works on, how it is registered and how the window is titled.
namespace kova::cardselect {

// The library calls the sequences use (VEXARegisterCard, VEXADeregisterCard, VEXAGetCards).
// Tools pass the library; tests pass a fake.
class CardRegistrar {
  public:
    virtual ~CardRegistrar() = default;
    // 2 first user, 1 further user, 0 refused.
    virtual int registerCard(uint8_t card) = 0;
    // 2 last user gone, 1 users remain, 0 refused.
    virtual int deregisterCard(uint8_t card) = 0;
    // Bits 0-15 registered cards, bits 16-31 configured cards.
    virtual uint32_t getCards() = 0;
};

// What differs between the tools.
struct ToolIdentity {
    std::string iniFile;               // "pello.ini"
    std::string programName;           // "PELLO", as the messages name the tool
    std::string baseTitle;             // "The PELLOitor"
    std::string changeFailureCaption;  // caption of "Unable to register specified card!"
};

const ToolIdentity &pelloIdentity();
const ToolIdentity &solkaIdentity();
const ToolIdentity &druveIdentity();

// "%s (Card %u)".
std::string cardTitle(std::string_view baseTitle, unsigned card);

class CardSession {
  public:
    enum class StartUp : uint8_t {
        Registered,      // the current card is registered; the window gets title()
        Cancelled,       // the dialog was cancelled: the tool ends at once, without a message
        RegisterFailed,  // the fatal box was shown: the tool closes its window and ends
        // The library could not open the driver (CardTool's start, after its box): the tool
        // ends without choosing a card.
        DriverUnavailable,
    };

    CardSession(ToolIdentity identity, CardRegistrar &cards, ui::UiPort &ui);

    // Reads the settings, takes the command line's card, the default or the dialog's choice,
    // and registers it. On failure shows "<TOOL> FATAL ERROR".
    StartUp startUp(std::string_view commandLine);

    // The change of card: the dialog, then the chosen card is registered before the old one
    // is deregistered. True when the current card changed (or was chosen again); false for
    // Cancel or a refused registration, after which the old card stays current.
    bool changeCard();

    uint8_t currentCard() const { return current_; }
    uint8_t askFlag() const { return askFlag_; }
    std::string title() const { return cardTitle(identity_.baseTitle, current_); }
    const ToolIdentity &identity() const { return identity_; }

  private:
    ToolIdentity identity_;
    ToolSettings settings_;
    CardRegistrar &cards_;
    ui::UiPort &ui_;
    uint8_t current_ = 0;
    uint8_t askFlag_ = 0;
};

}  // namespace kova::cardselect
