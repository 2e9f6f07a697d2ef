/*
 * Chooses the card a tool works on, registers it and later swaps it for another. Start-up takes
 * the number from the command line, else from the dialog when asking is set, else from the stored
 * default, and keeps it in current_. The registrar decides whether that card is usable, so a bad
 * default only shows up as a refused registration. changeCard counts on a start-up that ended in
 * Registered, because it releases current_.
 */
#include "common/cardselect/CardSession.h"

#include "common/cardselect/CommandLineCard.h"
#include "common/cardselect/SelCard.h"

namespace kova::cardselect {

const ToolIdentity &pelloIdentity() {
    static const ToolIdentity identity{"pello.ini", "PELLO", "The PELLOitor",
                                       "PELLO Critical Error"};
    return identity;
}

const ToolIdentity &solkaIdentity() {
    static const ToolIdentity identity{"solka.ini", "SOLKA", "Basic Functions BSC Tester",
                                       "SOLKA FATAL ERROR"};
    return identity;
}

const ToolIdentity &druveIdentity() {
    static const ToolIdentity identity{
        "druve.ini", "DRUVE", "DRUVE - Receive for BSCV2 (P-T-P/Passive)", "DRUVE FATAL ERROR"};
    return identity;
}

std::string cardTitle(std::string_view baseTitle, unsigned card) {
    return std::string(baseTitle) + " (Card " + std::to_string(card) + ")";
}

// settings_ takes its file name from the member identity_, not from the moved parameter, which
// works because identity_ is declared before it.
CardSession::CardSession(ToolIdentity identity, CardRegistrar &cards, ui::UiPort &ui)
    : identity_(std::move(identity)), settings_(identity_.iniFile), cards_(cards), ui_(ui) {}

CardSession::StartUp CardSession::startUp(std::string_view commandLine) {
    current_ = settings_.defaultCardNumber();
    askFlag_ = settings_.askForCardOnStartup();
    if (const auto card = commandLineCard(commandLine)) {
        current_ = *card;
    } else if (askFlag_ != 0) {
        const int result = SelCardDlg(ui_, cards_.getCards(), current_, settings_, askFlag_);
        if (result == 0) {
            return StartUp::Cancelled;
        }
        // The dialog returns the card plus one so that 0 can mean Cancel: a result of 10 selects
        // card 9.
        current_ = static_cast<uint8_t>(result - 1);
    }
    if (cards_.registerCard(current_) == 0) {
        const std::string &name = identity_.programName;
        ui_.messageBox(name + " FATAL ERROR",
                       "Unable to register card " + std::to_string(current_) + "!  " + name +
                           " will now terminate.  (Default card number may be changed by "
                           "editing " +
                           name + ".INI.)",
                       ui::Buttons::Ok, ui::Icon::Stop);
        return StartUp::RegisterFailed;
    }
    return StartUp::Registered;
}

bool CardSession::changeCard() {
    const int result = SelCardDlg(ui_, cards_.getCards(), current_, settings_, askFlag_);
    if (result == 0) {
        return false;
    }
    const auto chosen = static_cast<uint8_t>(result - 1);
    if (cards_.registerCard(chosen) == 0) {
        ui_.messageBox(identity_.changeFailureCaption, "Unable to register specified card!",
                       ui::Buttons::Ok, ui::Icon::Stop);
        return false;
    }
    // Choosing the current card again takes its user count from 1 to 2 and back to 1 here, so it
    // never drops to 0.
    cards_.deregisterCard(current_);
    current_ = chosen;
    return true;
}

}  // namespace kova::cardselect
