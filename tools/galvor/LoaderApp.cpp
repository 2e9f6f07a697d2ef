/*
 * Joins the loader to its user interface, for automated runs from a command line and for
 * interactive use. Lines from Loader come through the sink set in the constructor to show, which
 * drops them while no view is attached. setUp has to succeed before cards are used; runAutomated
 * closes the library itself, whereas selectCard and load leave that to the caller of cleanUp.
 */
#include "tools/galvor/LoaderApp.h"

#include "common/cardselect/CommandLineCard.h"
#include "common/cardselect/DriverUnavailable.h"
#include "common/cardselect/SelCard.h"

namespace kova::galvor {

bool isAutomated(std::string_view commandLine) {
    return commandLine.find('-') != std::string_view::npos;
}

// The sink captures this, so the object must stay at its address as long as loader_ can report.
LoaderApp::LoaderApp(const Edition &edition, CardApi &cards, ui::UiPort &ui)
    : ui_(ui),
      cards_(cards),
      loader_(edition, cards, [this](const std::string &line) { show(line); }) {}

void LoaderApp::show(const std::string &line) {
    if (view_ != nullptr) {
        view_->showMessage(line);
    }
}

bool LoaderApp::setUp() {
    if (cards_.setup() != 0) {
        return true;
    }
    cardselect::showDriverUnavailable(ui_);
    return false;
}

void LoaderApp::cleanUp() {
    cards_.cleanup();
}

int LoaderApp::runAutomated(std::string_view commandLine, const std::atomic<bool> &stop) {
    int overall = 1;
    bool stopped = false;
    for (std::size_t i = 0; i < commandLine.size(); ++i) {
        // The stop flag is looked at between characters, so a load under way is finished first.
        if (stop.load()) {
            stopped = true;
            break;
        }
        // A '-' at the very end has no number behind it and is passed over. In "-3-5" the digits
        // are skipped by the same test, and cards 3 and 5 are loaded.
        if (commandLine[i] != '-' || i + 1 >= commandLine.size()) {
            continue;
        }
        const auto card = static_cast<uint8_t>(cardselect::readDecimal(commandLine, i + 1));
        loader_.setCard(card);
        if (card < 16) {
            if (view_ != nullptr) {
                view_->showCardNumber(card);
            }
            // One failure keeps overall at 0, yet the remaining cards are still loaded: results 1,
            // 0, 1 end as 0.
            overall &= loader_.LoadCard();
        }
        // The character right behind the '-' is never taken for a '-' itself.
        ++i;
    }
    if (overall == 0) {
        ui_.messageBox("Loader Message",
                       "ERROR(S) OCCURRED WHILE LOADING\nIt is advised that you run this "
                       "program again interactively to trace the problem, and to ensure "
                       "reliable operation of the KOVA card(s).",
                       ui::Buttons::Ok, ui::Icon::Exclamation);
    }
    cleanUp();
    // A failure outranks a stop: a run that had both returns kExitLoadFailed.
    if (overall == 0) {
        return kExitLoadFailed;
    }
    return stopped ? kExitStopped : kExitLoaded;
}

std::string LoaderApp::title() const {
    return std::string(edition().title) + " (Card " + std::to_string(currentCard()) + ")";
}

std::string LoaderApp::loadingTitle() const {
    return "LOADING Card " + std::to_string(currentCard()) + "...";
}

void LoaderApp::ShowCardStatus() {
    const uint32_t word = cards_.getCards();
    const unsigned card = currentCard();
    const std::string number = std::to_string(card);
    // Bits 0 to 15 mark cards in use, bits 16 to 31 configured ones: for card 3 these are 0x8 and
    // 0x80000. In use is tested first, as both may be set. The card number must be below 16 for
    // the second shift to stay within the word.
    if (word & (uint32_t{1} << card)) {
        show("* Card " + number + " is currently in use!");
    } else if (word & (uint32_t{1} << (16 + card))) {
        show("Card " + number + " is available for loading.");
    } else {
        show("* No configuration entry exists for card " + number + "!");
    }
}

bool LoaderApp::selectCard() {
    const int result = cardselect::SelCardDlgReduced(ui_, cardselect::SelCardForm::Loader,
                                                     cards_.getCards(), currentCard());
    // The dialog returns the card number plus one, so 4 means card 3, and 0 leaves the current
    // card selected.
    if (result == 0) {
        return false;
    }
    loader_.setCard(static_cast<uint8_t>(result - 1));
    ShowCardStatus();
    return true;
}

int LoaderApp::load() {
    return loader_.LoadCard();
}

void LoaderApp::about() {
    ui_.messageBox(edition().aboutCaption, edition().aboutText(), ui::Buttons::Ok,
                   ui::Icon::Information);
}

}  // namespace kova::galvor
