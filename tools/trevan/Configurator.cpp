/*
 * Holds the BSC configuration of one card while it is edited and moves it between the
 * configuration file, the registry and the values the window shows. The controls mirror the
 * window, and the record and the hardware selection are what gets saved: ReadControls carries
 * values from the first to the second, ShowConfiguration the other way. Snapshots of the last
 * shown or saved values let the change state tell whether something is unsaved and whether it
 * concerns the hardware. Start-up has to come first, because it sorts the cards into configured,
 * new and other family, and the card selection relies on that.
 */
#include "tools/trevan/Configurator.h"

#include <cstdio>
#include <fstream>

#include "common/protocol/BscConfigCheck.h"
#include "common/protocol/BscConfigText.h"
#include "common/settings/BscConfigFile.h"
#include "common/settings/CardFamily.h"
#include "common/settings/CardParameters.h"
#include "common/settings/ConfigFileName.h"
#include "common/settings/KovaIni.h"
#include "common/settings/ServiceRegistration.h"
#include "platform/DebugOutput.h"
#include "tools/trevan/Texts.h"

namespace kova::trevan {

namespace bscparam = protocol::bscparam;
namespace kini = settings::kovaini;
using ui::Answer;
using ui::Buttons;
using ui::Icon;

namespace {

// The questions whose Yes deletes the other family's values or saves a record the check
// refused default to No, so that a run without windows never does either on its own.
constexpr std::size_t kNoIsDefault = 1;

// The record fields of the option boxes 200 to 205; 206 and 207 are bits of misc_bits.
constexpr std::array<uint8_t, 6> kOptionFields{
    bscparam::kSecondaryStation, bscparam::kConversationalMode, bscparam::kPpDialUpOperation,
    bscparam::kSwitchedCtsRts,   bscparam::kEbcdicEncoding,     bscparam::kAutoOpen};

// The format has to take two unsigned numbers and a character, in that order. A line longer than
// 63 characters is cut off.
std::string formatted(const char *format, unsigned a, unsigned b, char letter) {
    char line[64];
    std::snprintf(line, sizeof line, format, a, b, letter);
    return line;
}

}  // namespace

// Every card starts out as one of the edition's own family, and startUp changes that only where it
// finds the other family's values. defaultHardware() reads edition_ and the snapshot copies
// hardware_, so the class has to declare these members in that order.
Configurator::Configurator(const Edition &edition, platform::Registry &registry, ui::UiPort &ui)
    : edition_(edition),
      registry_(registry),
      ui_(ui),
      hardware_(defaultHardware()),
      hardwareSnapshot_(hardware_) {
    cardType_.fill(settings::ownCardType(edition_.family));
    hardwareToControls();
    showValueRow();
}

std::string Configurator::caption() const {
    char text[64];
    std::snprintf(text, sizeof text, text::kCaptionFormat, text::kProgramTitle, card_);
    return text;
}

settings::CardHardware Configurator::defaultHardware() const {
    if (edition_.isa()) {
        return settings::IsaSelection{};
    }
    return settings::T440Location{};
}

// Returns false only when card 0 belongs to the other family and is not taken over, by the user's
// choice or because the registry change failed. A configuration that fails to load still lets the
// program go on.
bool Configurator::startUp() {
    settings::registerServiceAtStartup(registry_, ui_);
    for (unsigned card = 0; card < kCardCount; ++card) {
        switch (
            settings::RecognizeCard(edition_.family, settings::CardParameters(registry_, card))) {
            case settings::CardFamily::Configured:
                configured_[card] = true;
                break;
            case settings::CardFamily::OtherFamily:
                cardType_[card] = settings::otherCardType(edition_.family);
                break;
            // The card keeps its own-family type. Not configured but of the own type is how a new
            // card is told from the other family's here and in SelectCardAndLoad.
            case settings::CardFamily::NotConfigured:
                break;
        }
    }
    card_ = 0;
    if (configured_[0]) {
        // LoadConfiguration has already named the file or the missing path in a box of its own.
        // Yes then replaces the entry with the defaults, while No leaves the stored files and
        // registry values alone.
        if (!LoadConfiguration()) {
            if (ui_.messageBox(text::kLoadErrorCaption, text::kFatalLoadQuestion, Buttons::YesNo,
                               Icon::Stop) == Answer::Yes) {
                NewConfigurationEntry();
            } else {
                ui_.messageBox(text::kFatalErrorCaption, text::kCheckPathnameAdvice, Buttons::Ok,
                               Icon::Information);
            }
        }
    } else if (cardType_[0] == settings::ownCardType(edition_.family)) {
        NewConfigurationEntry();
        ui_.messageBox(text::kNewConfigurationCaption, text::kNewEntryForCard0, Buttons::Ok,
                       Icon::Information);
    } else {
        if (ui_.messageBox(text::kNewConfigurationCaption, edition_.defaultCardTakeover,
                           Buttons::YesNo, Icon::Information, kNoIsDefault) != Answer::Yes) {
            return false;
        }
        if (!takeOver(0)) {
            return false;
        }
        NewConfigurationEntry();
        ui_.messageBox(text::kNewConfigurationCaption, text::kNewEntryForCard0, Buttons::Ok,
                       Icon::Information);
    }
    // Both calls are needed: showValueRow sets the limits of row 0 along with its value, and
    // ShowConfiguration fills all the other controls.
    controls_.valueRow = 0;
    showValueRow();
    ShowConfiguration();
    return true;
}

// The current card and its type change only after the deletion succeeded, so a failure leaves the
// configurator on the card it had. The caller goes on with NewConfigurationEntry, which writes the
// new values.
bool Configurator::takeOver(unsigned card) {
    // The other family's values go in one change of the hive: all of them or none.
    const platform::Status deleted = registry_.update([&](platform::RegistryHive &hive) {
        settings::CardParameters parameters(hive, card);
        return settings::DeleteOtherFamilyValues(edition_.family, parameters);
    });
    if (!deleted) {
        ui_.messageBox(text::kRegistryWriteErrorCaption, deleted.error().message, Buttons::Ok,
                       Icon::Stop);
        return false;
    }
    card_ = card;
    cardType_[card] = settings::ownCardType(edition_.family);
    return true;
}

// Segment and offset are folded into one list index, segment * count + offset. With a count of 4,
// say, segment 2 and offset 3 would give 11. A T440 location has no such controls, so nothing
// changes for it.
void Configurator::hardwareToControls() {
    if (const auto *selection = std::get_if<settings::IsaSelection>(&hardware_)) {
        controls_.ioPort = selection->ioPort;
        controls_.memoryWindow =
            static_cast<uint8_t>(selection->segment * kWindowOffsetCount + selection->offset);
    }
}

settings::CardHardware Configurator::hardwareFromControls() const {
    if (!edition_.isa()) {
        return hardware_;  // the T440 location changes only through Set
    }
    // Undoes the index made in hardwareToControls: with a count of 4, 11 / 4 gives segment 2 and
    // 11 % 4 gives offset 3. Both places have to use the same count.
    return settings::IsaSelection{
        controls_.ioPort, static_cast<uint8_t>(controls_.memoryWindow / kWindowOffsetCount),
        static_cast<uint8_t>(controls_.memoryWindow % kWindowOffsetCount)};
}

// Makes the record as it stands the base for finding later changes. The change state itself is not
// touched, so an edit noted before stays noted.
void Configurator::ShowConfiguration() {
    recordSnapshot_ = record_;
    controls_.v35 = record_.get(bscparam::kReservedV35) != 0;
    hardwareToControls();
    controls_.lineSpeed = static_cast<uint8_t>(record_.get(bscparam::kLineSpeedNumber));
    for (std::size_t i = 0; i < kOptionFields.size(); ++i) {
        controls_.options[i] = protocol::checkBoxShows(record_.get(kOptionFields[i]));
    }
    const auto misc = static_cast<uint8_t>(record_.get(bscparam::kMiscBits));
    controls_.options[kPassiveReceiveBox] = protocol::passiveReceiveBox(misc);
    controls_.options[kStreamingReceiveBox] = protocol::streamingReceiveBox(misc);
    controls_.value = std::to_string(
        record_.get(protocol::kBscValueParameters[controls_.valueRow].parameterIndex));
}

// Has to run before the record is checked or saved or the change state is asked for, since edits
// in most controls reach the record only here. The numeric value is the exception: editValue
// stores it at once.
void Configurator::ReadControls() {
    hardware_ = hardwareFromControls();
    record_.set(bscparam::kReservedV35,
                controls_.v35 ? protocol::kInterfaceV35 : protocol::kInterfaceRs232);
    record_.set(bscparam::kLineSpeedNumber, controls_.lineSpeed);
    for (std::size_t i = 0; i < kOptionFields.size(); ++i) {
        record_.set(kOptionFields[i], protocol::checkBoxByte(controls_.options[i]));
    }
    record_.set(bscparam::kMiscBits,
                protocol::miscBitsFromBoxes(controls_.options[kPassiveReceiveBox],
                                            controls_.options[kStreamingReceiveBox]));
    // A hardware change outranks a record change and is not downgraded, because saving has to show
    // the restart note for it. Only a successful load or save sets the state back to Unchanged.
    if (hardware_ != hardwareSnapshot_) {
        state_ = ChangeState::HardwareChanged;
    } else if (record_ != recordSnapshot_ && state_ != ChangeState::HardwareChanged) {
        state_ = ChangeState::RecordChanged;
    }
}

void Configurator::selectValueRow(std::size_t row) {
    // An unknown row falls back to the first one, so the index stays valid wherever the parameter
    // table is read with it.
    controls_.valueRow = row < protocol::kBscValueParameters.size() ? row : 0;
    showValueRow();
}

void Configurator::showValueRow() {
    const protocol::BscValueParameter &row = protocol::kBscValueParameters[controls_.valueRow];
    controls_.value = std::to_string(record_.get(row.parameterIndex));
    controls_.minimum = std::to_string(row.minimum);
    controls_.maximum = std::to_string(row.maximum);
}

// The text is kept as typed for the window, while its number goes straight into the record. The
// row's limits are not applied at this point.
void Configurator::editValue(std::string_view text) {
    controls_.value = std::string(text);
    record_.set(protocol::kBscValueParameters[controls_.valueRow].parameterIndex,
                fieldNumber(text));
}

// Loads the file first and the hardware only after that, so a failure leaves the record, the
// hardware and the change state as they were. The controls still hold the old values on return.
// The caller has to follow with ShowConfiguration, or the next ReadControls would write them over
// the loaded record.
bool Configurator::LoadConfiguration() {
    if (!edition_.isa()) {
        platform::debugOutput("LoadConfiguration\n");
    }
    const std::string path = kini::readConfigFileName(card_);
    if (path.empty()) {
        ui_.messageBox(text::kFileOpenErrorCaption, text::kNoPathname, Buttons::Ok,
                       Icon::Exclamation);
        return false;
    }
    // A failed read leaves the record as it was.
    if (!settings::loadBscConfigFile(path, record_)) {
        ui_.messageBox(text::kFileOpenErrorCaption, path, Buttons::Ok, Icon::Exclamation);
        return false;
    }
    const settings::CardParameters parameters(registry_, card_);
    if (edition_.isa()) {
        hardware_ = settings::LoadIsaSelection(parameters);
    } else {
        hardware_ = settings::LoadT440Location(parameters);
    }
    hardwareSnapshot_ = hardware_;
    state_ = ChangeState::Unchanged;
    return true;
}

bool Configurator::SaveConfiguration() {
    // The check reads the controls first, so the save uses what the window shows now. A record
    // that fails it is saved only after an explicit Yes.
    if (!CheckConfiguration() &&
        ui_.messageBox(text::kConfigurationErrorsCaption, text::kSaveAnywayQuestion, Buttons::YesNo,
                       Icon::Exclamation, kNoIsDefault) != Answer::Yes) {
        return false;
    }
    const std::string path = kini::readConfigFileName(card_);
    if (path.empty()) {
        ui_.messageBox(text::kFileCreateErrorCaption, "", Buttons::Ok, Icon::Exclamation);
        return false;
    }
    settings::CardSavePlan plan;
    plan.card = card_;
    plan.edition = edition_.family;
    plan.marksT440 = false;  // HardWareType is Set's to write
    plan.hardware = hardware_;
    plan.record = record_;
    plan.file.path = path;
    plan.file.previousEntry = path;  // the entry stays as the user wrote it
    // commitCardSave reports through this how far it got, and the error box then names either the
    // file or the registry.
    settings::SaveStage stage = settings::SaveStage::File;
    if (auto saved = settings::commitCardSave(registry_, plan, &stage); !saved) {
        if (stage == settings::SaveStage::File) {
            ui_.messageBox(text::kFileCreateErrorCaption, path, Buttons::Ok, Icon::Exclamation);
        } else {
            ui_.messageBox(text::kRegistryWriteErrorCaption, saved.error().message, Buttons::Ok,
                           Icon::Exclamation);
        }
        return false;
    }
    // Asked before the state is reset below, since afterwards nothing would tell that the hardware
    // had changed.
    if (state_ == ChangeState::HardwareChanged) {
        ui_.messageBox(text::kRestartCaption, edition_.restartNote, Buttons::Ok, Icon::Information);
    }
    state_ = ChangeState::Unchanged;
    recordSnapshot_ = record_;
    hardwareSnapshot_ = hardware_;
    return true;
}

// Works on the current card, so the caller sets card_ first. The defaults replace whatever record
// and hardware were held.
void Configurator::NewConfigurationEntry() {
    protocol::ResetConfiguration(record_);
    hardware_ = defaultHardware();
    hardwareSnapshot_ = hardware_;
    // The name is composed and stored in kova.ini; a name that cannot be stored was reported
    // by newConfigFileName, and the save then shows which file it could not write.
    (void)settings::newConfigFileName(card_, ui_);
    // The defaults have to reach the controls before the save, because saving starts with
    // ReadControls and would otherwise copy the former values back over them.
    ShowConfiguration();
    (void)SaveConfiguration();
    configured_[card_] = true;
}

void Configurator::SelectCardAndLoad() {
    // Brings in the latest edits, so that the question below also comes up for changes not yet
    // read from the window.
    ReadControls();
    if (state_ != ChangeState::Unchanged &&
        ui_.messageBox(text::kSelectCardCaption, text::kSelectCardQuestion, Buttons::YesNo,
                       Icon::Question) != Answer::Yes) {
        return;
    }
    ui::CardSelectionRequest request;
    for (uint8_t card = 0; card < kCardCount; ++card) {
        request.cards.push_back(card);
    }
    request.currentCard = static_cast<uint8_t>(card_);
    request.startupCard = 0;
    request.reduced = true;
    const ui::CardSelection selection = ui_.selectCard(request);
    // The chosen number indexes the per-card arrays below, so one out of range is treated like a
    // cancelled dialog.
    if (!selection.ok || selection.card >= kCardCount) {
        return;
    }
    const unsigned n = selection.card;
    const uint16_t own = settings::ownCardType(edition_.family);
    // Three cases follow: a new card of the own family, a card with the other family's values, and
    // a configured card. Only the last one is loaded, while the first two start from defaults
    // after a Yes.
    if (!configured_[n] && cardType_[n] == own) {
        if (ui_.messageBox(text::kNewCardNumberCaption, text::kNewCardNumberQuestion,
                           Buttons::YesNo, Icon::Question) == Answer::Yes) {
            card_ = n;
            NewConfigurationEntry();
        }
    } else if (cardType_[n] != own) {
        // The order of the conditions matters: takeOver deletes values and switches the card, so
        // it may run only after the Yes.
        if (ui_.messageBox(text::kNewConfigurationCaption, edition_.specifiedCardTakeover,
                           Buttons::YesNo, Icon::Information, kNoIsDefault) == Answer::Yes &&
            takeOver(n)) {
            NewConfigurationEntry();
            ui_.messageBox(text::kNewConfigurationCaption, text::kNewEntryForSpecifiedCard,
                           Buttons::Ok, Icon::Information);
        }
    } else {
        card_ = n;
        if (!LoadConfiguration()) {
            ui_.messageBox(text::kLoadErrorCaption, text::kLoadAfterSelectFailed, Buttons::Ok,
                           Icon::Exclamation);
        }
    }
    // Reached after a refused question too. The record then still holds what ReadControls took
    // from the window, so the same values are shown again.
    ShowConfiguration();
}

bool Configurator::CheckConfiguration() {
    ReadControls();
    // Without a text this empties the list, so messages of an earlier check do not mix with the
    // new ones.
    AddCheckMessage();
    const protocol::BscCheckResult check = protocol::CheckConfiguration(record_);
    for (const std::string &message : check.messages) {
        AddCheckMessage(message);
    }
    return check.valid;
}

// The line saying that all is valid is added only here. A save runs CheckConfiguration directly
// and does not get it.
void Configurator::checkFromMenu() {
    if (CheckConfiguration()) {
        AddCheckMessage(protocol::kBscAllEntriesValid);
    }
}

void Configurator::writeTextForm() {
    ui::SaveFileRequest request;
    request.title = text::kTextFormTitle;
    request.filters = {{"Text Files (*.txt)", "*.txt"}, {"All Files (*.*)", "*.*"}};
    request.selectedFilter = 0;
    request.fileName = text::kTextFormFile;
    request.hideReadOnly = true;
    request.overwritePrompt = true;
    request.pathMustExist = true;
    request.noChangeDir = true;
    const std::optional<std::string> path = ui_.saveFile(request);
    if (!path) {
        return;
    }
    // Opening the stream empties an existing file, which is why the request above asks for an
    // overwrite prompt.
    std::ofstream out(*path);
    if (!out) {
        ui_.messageBox(text::kTextFileErrorCaption, text::kTextFileError, Buttons::Ok, Icon::Stop);
        return;
    }
    // The record as held and the hardware as the window shows it: the text form does not
    // read the controls into the record.
    out << protocol::WriteConfigurationText(record_, card_,
                                            settings::cardHardwareText(hardwareFromControls()));
}

// Returns true when the program may end. A failed or declined save after Yes keeps it open, as
// does Cancel, and No drops the changes.
bool Configurator::quit() {
    ReadControls();
    if (state_ != ChangeState::Unchanged) {
        switch (ui_.messageBox(text::kQuitCaption, text::kQuitQuestion, Buttons::YesNoCancel,
                               Icon::Question)) {
            case Answer::Yes:
                if (!SaveConfiguration()) {
                    return false;
                }
                break;
            case Answer::No:
                break;
            default:
                return false;
        }
    }
    // Help is closed only after the questions are settled, so a cancelled quit leaves it on the
    // screen.
    if (helpUsed_) {
        ui_.closeHelp(text::kHelpFile);
    }
    return true;
}

void Configurator::AddCheckMessage(std::optional<std::string_view> text) {
    // No text at all means clear, whereas an empty text would still be added as a message.
    // Clearing does not close the list; closeCheckList does both.
    if (!text) {
        checkMessages_.clear();
        return;
    }
    checkListOpen_ = true;
    checkMessages_.emplace_back(*text);
}

void Configurator::closeCheckList() {
    checkListOpen_ = false;
    checkMessages_.clear();
}

void Configurator::showHelp(unsigned topic) {
    ui_.showHelp(text::kHelpFile, topic);
    helpUsed_ = true;
}

// Makes one line for each CPU, so a card with a CPU B appears twice, as A and then B. found_ and
// foundLines_ grow together and share their index: after a card with one CPU and a card with two,
// index 2 is CPU B of the second card.
void Configurator::FillFoundCardList(std::span<const protocol::PciCardEntry> cards) {
    found_.clear();
    foundLines_.clear();
    // first() must not be asked for more entries than the span has, hence the smaller of the two
    // sizes.
    for (const protocol::PciCardEntry &card :
         cards.first(std::min(cards.size(), protocol::kPciCardListMax))) {
        for (uint8_t cpu = 0; cpu < (card.cpuFlag == protocol::kPciCardHasCpuB ? 2 : 1); ++cpu) {
            found_.push_back(FoundLine{card, cpu});
            // Appended front to back: a literal prepended to a temporary string is misread
            // by GCC 12 at -O3 as an overlapping copy (-Wrestrict).
            std::string line = " ";
            line += formatted("%2u              %2u              %c", card.bus, card.slot,
                              cpu == 0 ? 'A' : 'B');
            foundLines_.push_back(std::move(line));
        }
    }
    foundSelection_ = 0;
}

void Configurator::selectFoundCard(std::size_t line) {
    // A line outside the list leaves the selection alone, so SetCardLocation can use it as an
    // index whenever the list is not empty.
    if (line < foundLines_.size()) {
        foundSelection_ = line;
    }
}

std::vector<std::string> Configurator::ShowConfiguredCard() const {
    const auto *location = std::get_if<settings::T440Location>(&hardware_);
    // An ISA selection and a T440 location with slot 0 both count as no configured card and give
    // an empty list.
    if (location == nullptr || location->slot == 0) {
        return {};
    }
    return {formatted("%2u               %2u               %c", location->bus, location->slot,
                      location->cpu == 1 ? 'B' : 'A')};
}

// Writes the selected line to the registry at once, without waiting for a save. False means
// nothing was set: an ISA edition, an empty list or a failed registry change.
bool Configurator::SetCardLocation() {
    if (edition_.isa() || found_.empty()) {
        return false;
    }
    const FoundLine &line = found_[foundSelection_];
    const settings::T440Location location{static_cast<uint8_t>(line.card.bus),
                                          static_cast<uint8_t>(line.card.slot), line.cpu};
    // BusNumber, SlotNumber, CPU and HardWareType as one change of the hive.
    const platform::Status written = registry_.update([&](platform::RegistryHive &hive) {
        settings::CardParameters parameters(hive, card_);
        return settings::SetT440Location(parameters, location);
    });
    if (!written) {
        ui_.messageBox(text::kRegistryWriteErrorCaption, written.error().message, Buttons::Ok,
                       Icon::Stop);
        return false;
    }
    // The snapshot keeps the old location on purpose of the comparison in ReadControls. A
    // different location is then noted as a hardware change, and the next successful save shows
    // the restart note.
    hardware_ = location;
    return true;
}

}  // namespace kova::trevan
