#pragma once

#include <cstdint>
#include <vector>

#include "common/cardselect/ToolSettings.h"
#include "common/ui/UiPort.h"

// SelCardDlg: the behaviour of the card selection dialog "New KOVA Card" (SELCARD), apart from
// its window. The caller runs it through its UI port; the port shows the controls and reports
// the user's choices, and the rules below decide what the dialog lists, shows and stores.
namespace kova::cardselect {

enum class SelCardForm : uint8_t {
    Full,          // monitor, tester, receiver: settings shown and stored
    Loader,        // reduced form: configured cards listed, nothing stored
    Configurator,  // reduced form: all sixteen cards listed, nothing stored
};

// The cards the dialog lists for a cards word (bit 16 + n: card n is configured), ascending.
std::vector<uint8_t> listedCards(SelCardForm form, uint32_t cardsWord);

// What the dialog shows when it opens. startupCard is the stored default_card_number (the
// reduced forms always show 0), askFlag the tool's in-memory ask flag.
ui::CardSelectionRequest selCardRequest(SelCardForm form, uint32_t cardsWord, uint8_t currentCard,
                                        unsigned startupCard, bool askFlag);

// The dialog of a monitor, tester or receiver: lists the configured cards, shows the stored
// default afresh from the INI file, and on OK stores what the user asked for:
// "Set as default on startup" writes the chosen card to default_card_number; the "Always
// ask" box writes ask_for_card_on_startup only when it differs from askFlag, which then
// follows it. The result is 0 for Cancel, the chosen card + 1 for OK.
int SelCardDlg(ui::UiPort &ui, uint32_t cardsWord, uint8_t currentCard, ToolSettings &settings,
               uint8_t &askFlag);

// The reduced dialog of the loader and the configurator: nothing is read or stored. The result
// is 0 for Cancel, the chosen card + 1 for OK.
int SelCardDlgReduced(ui::UiPort &ui, SelCardForm form, uint32_t cardsWord, uint8_t currentCard);

}  // namespace kova::cardselect
