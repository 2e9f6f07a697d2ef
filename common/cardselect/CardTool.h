#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/cardselect/CardSession.h"
#include "common/cardselect/ToolCards.h"
#include "common/protocol/CommandBlock.h"
#include "common/ui/UiPort.h"

// What the cores of the tester and the receiver have in common: the library's set-up and
// clean-up around one card, the start-up and change-of-card sequences, the About box, and the
// one command block whose header fields a command does not set keep the previous reply.
namespace kova::cardselect {

class CardTool {
  public:
    CardTool(const ToolIdentity &identity, ToolCards &cards, ui::UiPort &ui);

    // VEXASetup, then the card from the command line, the settings or the dialog, registered.
    // A driver that cannot be opened shows the "Initialization Failure" box and gives
    // DriverUnavailable, before any card is chosen.
    CardSession::StartUp start(std::string_view commandLine);
    // Deregisters the card and cleans the library up, once, after a start that registered it;
    // otherwise nothing.
    void end();
    // The change of card ("Select Card...").
    bool selectCard();

    std::string title() const { return session_.title(); }
    uint8_t card() const { return session_.currentCard(); }
    const protocol::CommandBlock &block() const { return block_; }

  protected:
    // The information box of "About...".
    void showAbout(const char *caption, const char *text);
    // Sets `command` and `length` and hands the block to the mailbox of the current card.
    uint8_t exchange(uint8_t command, uint16_t length);

    protocol::CommandBlock block_;

  private:
    ToolCards &cards_;
    ui::UiPort &ui_;
    CardSession session_;
    bool registered_ = false;
};

}  // namespace kova::cardselect
