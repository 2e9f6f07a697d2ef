/*
 * Builds the request for the card dialog, runs it through the UI port and, for the full form,
 * stores the answer. Both dialog functions build their request with selCardRequest.
 */
#include "common/cardselect/SelCard.h"

namespace kova::cardselect {

std::vector<uint8_t> listedCards(SelCardForm form, uint32_t cardsWord) {
    std::vector<uint8_t> cards;
    for (uint8_t n = 0; n < 16; ++n) {
        // With the word 0x00050000, bits 16 and 18 are set and cards 0 and 2 are listed.
        if (form == SelCardForm::Configurator || (cardsWord & (uint32_t{1} << (16 + n))) != 0) {
            cards.push_back(n);
        }
    }
    return cards;
}

ui::CardSelectionRequest selCardRequest(SelCardForm form, uint32_t cardsWord, uint8_t currentCard,
                                        unsigned startupCard, bool askFlag) {
    ui::CardSelectionRequest request;
    request.cards = listedCards(form, cardsWord);
    request.currentCard = currentCard;
    request.reduced = form != SelCardForm::Full;
    request.startupCard = request.reduced ? 0 : startupCard;
    request.askOnStartup = request.reduced ? false : askFlag;
    return request;
}

int SelCardDlg(ui::UiPort &ui, uint32_t cardsWord, uint8_t currentCard, ToolSettings &settings,
               uint8_t &askFlag) {
    const ui::CardSelectionRequest request = selCardRequest(
        SelCardForm::Full, cardsWord, currentCard, settings.defaultCardNumber(), askFlag != 0);
    const ui::CardSelection answer = ui.selectCard(request);
    // Cancel leaves before the writes, so boxes ticked in a cancelled dialog change nothing.
    if (!answer.ok) {
        return 0;
    }
    if (answer.setAsDefault) {
        settings.writeDefaultCardNumber(answer.card);
    }
    const uint8_t digit = answer.askOnStartup ? 1 : 0;
    // askFlag can hold any byte from the INI file. If it is 5 and the box stays ticked, 1 differs
    // from 5, so "1" is written and askFlag becomes 1.
    if (digit != askFlag) {
        settings.writeAskForCardOnStartup(digit != 0);
        askFlag = digit;
    }
    return answer.result();
}

int SelCardDlgReduced(ui::UiPort &ui, SelCardForm form, uint32_t cardsWord, uint8_t currentCard) {
    const ui::CardSelection answer =
        ui.selectCard(selCardRequest(form, cardsWord, currentCard, 0, false));
    return answer.result();
}

}  // namespace kova::cardselect
