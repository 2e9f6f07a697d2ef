#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/protocol/BscConfig.h"
#include "common/protocol/PciCardList.h"
#include "common/settings/CardSave.h"
#include "common/ui/UiPort.h"
#include "platform/Registry.h"
#include "tools/trevan/Controls.h"
#include "tools/trevan/Edition.h"

// The configurator: one card's BSC V2 configuration record and hardware location at a time,
// edited in the main window, checked, saved to the card's configuration file and the
// registry, and written out as text. It talks to the user only through the UI port and to the
// window only through Controls; it reaches no card.
//
// Change state. ReadControls compares the window with two snapshots: the record as last shown
// or saved, and the hardware selection as last loaded, made new or saved. A different
// hardware selection makes the state "hardware changed", which only a load or a save ends (a
// save then shows the restart note); a different record makes it "record changed" unless the
// hardware changed already.
namespace kova::trevan {

enum class ChangeState : uint8_t { Unchanged, RecordChanged, HardwareChanged };

inline constexpr unsigned kCardCount = 16;

class Configurator {
  public:
    Configurator(const Edition &edition, platform::Registry &registry, ui::UiPort &ui);

    // Start-up after the main window exists: the service registration, the classification of
    // the cards, and card 0 loaded, made new or taken over. False when the program ends (the
    // user declined to take card 0 over).
    bool startUp();

    const Edition &edition() const { return edition_; }
    unsigned currentCard() const { return card_; }
    // "BSCV2 TREVANurator (Card N)".
    std::string caption() const;
    ChangeState changeState() const { return state_; }
    const protocol::BscConfig &record() const { return record_; }
    const settings::CardHardware &hardware() const { return hardware_; }
    bool configured(unsigned card) const { return configured_.at(card); }
    uint16_t cardType(unsigned card) const { return cardType_.at(card); }

    // The window's controls; the view writes the user's changes into them.
    Controls &controls() { return controls_; }
    const Controls &controls() const { return controls_; }

    // The value parameter list: selecting a row shows its value and limits; an edit of the
    // value stores it at once into the record, cut to the field's width (a one-byte field keeps
    // the low 8 bits). Text that is not an unsigned decimal number stores 0. No range check:
    // that is the check's job.
    void selectValueRow(std::size_t row);
    void editValue(std::string_view text);

    void ShowConfiguration();
    void ReadControls();
    bool LoadConfiguration();
    bool SaveConfiguration();
    void NewConfigurationEntry();
    void SelectCardAndLoad();
    // ReadControls, then the record's check; its messages go to the check message list.
    bool CheckConfiguration();
    // The menu's check: a valid record adds "All configuration entries are valid.".
    void checkFromMenu();
    // The text form: the save-file dialog, then the record as held and the hardware lines.
    void writeTextForm();
    // The quit sequence; true when the program ends.
    bool quit();

    // The check message list ("Configuration Check Messages"): created by the first message;
    // a call without a text clears it when it exists.
    void AddCheckMessage(std::optional<std::string_view> text = std::nullopt);
    bool checkListOpen() const { return checkListOpen_; }
    const std::vector<std::string> &checkMessages() const { return checkMessages_; }
    void closeCheckList();

    // Help by topic in "trevan.hlp"; the first use makes quitting close the viewer.
    void showHelp(unsigned topic);
    bool helpUsed() const { return helpUsed_; }

    // The T440 edition's found and configured card lists and Set.
    void FillFoundCardList(std::span<const protocol::PciCardEntry> cards);
    const std::vector<std::string> &foundCardLines() const { return foundLines_; }
    std::size_t foundCardSelection() const { return foundSelection_; }
    void selectFoundCard(std::size_t line);
    // List 1001: the chosen location, or empty when no slot is chosen.
    std::vector<std::string> ShowConfiguredCard() const;
    // "Set >>": the selected found line becomes the card's location and is written to the
    // registry at once; nothing happens when the found list is empty. False when the registry
    // refused the values (the user is told, nothing is changed).
    bool SetCardLocation();

  private:
    settings::CardHardware defaultHardware() const;
    settings::CardHardware hardwareFromControls() const;
    void hardwareToControls();
    bool takeOver(unsigned card);
    void showValueRow();

    const Edition &edition_;
    platform::Registry &registry_;
    ui::UiPort &ui_;

    unsigned card_ = 0;
    std::array<bool, kCardCount> configured_{};
    std::array<uint16_t, kCardCount> cardType_{};
    protocol::BscConfig record_;
    protocol::BscConfig recordSnapshot_;
    settings::CardHardware hardware_;
    settings::CardHardware hardwareSnapshot_;
    ChangeState state_ = ChangeState::Unchanged;
    Controls controls_;

    bool checkListOpen_ = false;
    std::vector<std::string> checkMessages_;
    bool helpUsed_ = false;

    struct FoundLine {
        protocol::PciCardEntry card;
        uint8_t cpu = 0;
    };
    std::vector<FoundLine> found_;
    std::vector<std::string> foundLines_;
    std::size_t foundSelection_ = 0;
};

}  // namespace kova::trevan
