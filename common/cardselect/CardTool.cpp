/*
 * Puts library set-up and clean-up around a card session and sends commands to the card the
 * session currently holds. registered_ ties start to end: only a start that registered a card sets
 * it, and end clears it before releasing anything, so a second end does nothing.
 */
#include "common/cardselect/CardTool.h"

#include "common/cardselect/DriverUnavailable.h"

namespace kova::cardselect {

CardTool::CardTool(const ToolIdentity &identity, ToolCards &cards, ui::UiPort &ui)
    : cards_(cards), ui_(ui), session_(identity, cards, ui) {}

CardSession::StartUp CardTool::start(std::string_view commandLine) {
    // Without the driver no card can be registered: the box names the driver, not the card
    // number.
    if (cards_.setup() == 0) {
        showDriverUnavailable(ui_);
        return CardSession::StartUp::DriverUnavailable;
    }
    const CardSession::StartUp result = session_.startUp(commandLine);
    registered_ = result == CardSession::StartUp::Registered;
    return result;
}

void CardTool::end() {
    if (!registered_) {
        return;
    }
    registered_ = false;
    // After a change of card this releases the new one, since changeCard has already released its
    // predecessor.
    cards_.deregisterCard(session_.currentCard());
    cards_.cleanup();
}

bool CardTool::selectCard() {
    return session_.changeCard();
}

void CardTool::showAbout(const char *caption, const char *text) {
    ui_.messageBox(caption, text, ui::Buttons::Ok, ui::Icon::Information);
}

uint8_t CardTool::exchange(uint8_t command, uint16_t length) {
    block_.setCommand(command);
    block_.setLength(length);
    return cards_.control(block_, session_.currentCard());
}

}  // namespace kova::cardselect
