#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/ui/UiPort.h"
#include "tools/galvor/CardApi.h"
#include "tools/galvor/Edition.h"
#include "tools/galvor/Loader.h"

// The loader application without its windows: the two modes, the automated scan of the
// command line, card selection, the card status line, the titles and the boxes. A view (the
// Qt window, the automated dialog, or standard output under KOVA_UI=none) shows what it says.
namespace kova::galvor {

// Where ShowMessage writes: the message list in interactive mode, the automated dialog's
// status line in automated mode.
class LoaderView {
  public:
    virtual ~LoaderView() = default;
    // Called from the thread that runs the load.
    virtual void showMessage(const std::string &line) = 0;
    // Automated mode: the card being loaded (the dialog's card number field).
    virtual void showCardNumber(uint8_t card) { (void)card; }
};

// Exit statuses of the automated mode. The status tells a calling script whether every card
// named was loaded; the "Loader Message" box is shown for failures all the same.
inline constexpr int kExitLoaded = 0;
inline constexpr int kExitLoadFailed = 1;         // one or more loads failed
inline constexpr int kExitStopped = 2;            // stopped before the scan ended, none failed
inline constexpr int kExitDriverUnavailable = 3;  // "Initialization Failure"

// True when the command line holds a '-' anywhere: the automated mode.
bool isAutomated(std::string_view commandLine);

class LoaderApp {
  public:
    LoaderApp(const Edition &edition, CardApi &cards, ui::UiPort &ui);

    const Edition &edition() const { return loader_.edition(); }
    uint8_t currentCard() const { return loader_.card(); }
    void setView(LoaderView *view) { view_ = view; }

    // VEXASetup; when the driver cannot be opened shows "Initialization Failure" and gives
    // false.
    bool setUp();
    void cleanUp();

    // The automated mode after setUp(): loads every card of the command line in turn until
    // the scan ends or stop is set, shows "Loader Message" when a load failed, and calls
    // cleanUp(). Returns one of the exit statuses above.
    int runAutomated(std::string_view commandLine, const std::atomic<bool> &stop);

    // Interactive mode. "%s (Card %u)" with the edition's title and the current card.
    std::string title() const;
    // "LOADING Card %u..." while a load runs.
    std::string loadingTitle() const;
    // "* Card %u is currently in use!", "Card %u is available for loading." or
    // "* No configuration entry exists for card %u!" for the current card.
    void ShowCardStatus();
    // The reduced SELCARD dialog: true when a card was chosen (the title and the card status
    // then follow it); Cancel changes nothing.
    bool selectCard();
    // LoadCard for the current card: 1 or 0.
    int load();
    // The About box.
    void about();

  private:
    void show(const std::string &line);

    ui::UiPort &ui_;
    CardApi &cards_;
    LoaderView *view_ = nullptr;
    Loader loader_;
};

}  // namespace kova::galvor
