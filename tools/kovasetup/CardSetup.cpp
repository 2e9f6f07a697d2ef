/*
 * Turns a request to configure one card into a save plan, and commits that plan when asked. The
 * ISA and T440 entry points share planCard and differ only in the function that works out the
 * hardware settings. The plan functions return the plan to the caller; the setUp functions pass it
 * on to commitCardSave, and an error at any step ends the work before that call. Values the
 * request leaves open come from the card's stored parameters, or from defaults when the card is
 * new to the edition. configurationText goes the other way and renders the stored setup of a card
 * as text.
 */
#include "tools/kovasetup/CardSetup.h"

#include <filesystem>
#include <system_error>

#include "common/protocol/BscConfigCheck.h"
#include "common/protocol/BscConfigText.h"
#include "common/settings/BscConfigFile.h"
#include "common/settings/CardFamily.h"
#include "common/settings/CardParameters.h"
#include "common/settings/KovaIni.h"

namespace kova::kovasetup {

using platform::Error;
using platform::Result;
using platform::winerror::kInvalidParameter;

namespace kini = settings::kovaini;

namespace {

std::string cardText(unsigned card) {
    return "card " + std::to_string(card);
}

// The record the save starts from: the target file when it exists, else the file of the
// card's previous entry when that exists, else the default record.
Result<protocol::BscConfig> startingRecord(const CardRequest &request,
                                           const settings::ConfigFileTarget &target) {
    protocol::BscConfig record = protocol::BscConfig::defaults();
    // A reset looks at neither file, so an existing file that cannot be loaded does not stop the
    // save here.
    if (request.resetRecord) {
        return record;
    }
    // With an error_code, exists does not throw; a path whose status cannot be determined counts
    // as absent and the next one is tried.
    std::error_code ec;
    for (const std::string &file : {target.path, target.previousEntry}) {
        if (file.empty() || !std::filesystem::exists(file, ec)) {
            continue;
        }
        // A file that exists but does not load ends the save with the loader's error code. Falling
        // through to the previous entry or the defaults would quietly replace settings the user
        // still has on disk.
        if (auto loaded = settings::loadBscConfigFile(file, record); !loaded) {
            return Error{loaded.error().code, cardText(request.card) +
                                                  ": the configuration file cannot be read: " +
                                                  loaded.error().message};
        }
        // The first file loaded wins, so the previous entry is read only when the target does not
        // exist.
        break;
    }
    return record;
}

// The record with the requested changes, refused when the configurator's check finds fault.
Result<protocol::BscConfig> checkedRecord(const CardRequest &request,
                                          const settings::ConfigFileTarget &target) {
    auto record = startingRecord(request, target);
    if (!record) {
        return record.error();
    }
    for (const RecordChange &change : request.changes) {
        record->set(change.parameter, change.value);
    }
    // The check runs once, after the whole list of changes, so values that are valid only together
    // can be changed in one request. The messages it returns are joined into one error, each on
    // its own indented line.
    const protocol::BscCheckResult check = protocol::CheckConfiguration(*record);
    if (!check.valid) {
        std::string text = cardText(request.card) + ": the configuration is not valid:";
        for (const std::string &message : check.messages) {
            text += "\n  " + message;
        }
        return Error{kInvalidParameter, text};
    }
    return record;
}

// Whether the save treats the card as new to the edition (so that defaults apply): a card
// of the edition's own family is not; a card of the other family is refused unless it is
// taken over.
Result<bool> isNewCard(settings::Edition edition, const settings::CardParameters &card,
                       const CardRequest &request) {
    switch (settings::RecognizeCard(edition, card)) {
        case settings::CardFamily::Configured:
            return false;
        case settings::CardFamily::NotConfigured:
            return true;
        case settings::CardFamily::OtherFamily:
            break;
    }
    if (!request.takeOver) {
        // The message names the family the card has now, which is the opposite of the edition:
        // saving as Isa reports "a T440 card".
        const bool isa = edition == settings::Edition::Isa;
        return Error{kInvalidParameter, cardText(request.card) + " is configured as " +
                                            (isa ? "a T440 card" : "an ISA card") +
                                            "; taking it over deletes those values"};
    }
    // A card being taken over counts as new, so the hardware step does not take the other family's
    // stored values as its starting point.
    return true;
}

// Settles port, segment and offset one by one, the given value before the base value, and then has
// isaSelectionOf judge the three together. A configured card can thus change one setting and keep
// the other two.
Result<CardHardware> isaSelectionFor(const settings::CardParameters &card, bool newCard,
                                     const IsaChoice &choice) {
    namespace rv = settings::regvalue;
    const settings::IsaSelection defaults;
    // IsaSelection holds indexes into the value lists, while the choice and the registry hold the
    // values themselves. isaListValue turns a default index into a value, so that isaSelectionOf
    // gets the same form from each source.
    auto base = [&](std::string_view name, auto list, uint8_t index) {
        return newCard ? settings::isaListValue(list, index) : card.ReadCardParameter(name);
    };
    auto selection = isaSelectionOf(
        choice.ioPort.value_or(base(rv::kIoPort, settings::kIoPortTexts, defaults.ioPort)),
        choice.windowSegment.value_or(
            base(rv::kWindowSegment, settings::kWindowSegmentTexts, defaults.segment)),
        choice.windowOffset.value_or(
            base(rv::kWindowOffset, settings::kWindowOffsetTexts, defaults.offset)));
    if (!selection) {
        // For a configured card the refused value may be one the user never typed, so the message
        // says where the missing ones came from.
        return Error{selection.error().code,
                     cardText(card.card()) + ": " + selection.error().message +
                         (newCard ? "" : " (values not given are the card's stored ones)")};
    }
    return CardHardware(*selection);
}

// Works like isaSelectionFor, except that a new card has no default place: bus and slot must be
// given, and only the CPU may be left out.
Result<CardHardware> t440LocationFor(const settings::CardParameters &card, bool newCard,
                                     const T440Choice &choice) {
    namespace rv = settings::regvalue;
    if (newCard && (!choice.bus || !choice.slot)) {
        return Error{kInvalidParameter, cardText(card.card()) +
                                            " is not configured as a T440 card yet: its bus "
                                            "and slot must be given"};
    }
    // For a new card this 0 takes effect only for the CPU, since bus and slot were required above.
    // Bus 2 and slot 5 without a CPU become t440LocationOf(2, 5, 0); on a configured card the
    // stored CPU is used instead.
    auto base = [&](std::string_view name) {
        return newCard ? 0u : card.ReadCardParameter(name);
    };
    auto location = t440LocationOf(choice.bus.value_or(base(rv::kBusNumber)),
                                   choice.slot.value_or(base(rv::kSlotNumber)),
                                   choice.cpu.value_or(base(rv::kCpu)));
    if (!location) {
        return Error{location.error().code,
                     cardText(card.card()) + ": " + location.error().message +
                         (newCard ? "" : " (values not given are the card's stored ones)")};
    }
    return CardHardware(*location);
}

// locate is called with the card's parameters and the new-card flag and returns the hardware
// settings or an error. The steps run from cheap refusals to the file work: card number, family
// and hardware are settled before chooseConfigFile receives the user interface, so a request
// refused for one of these never gets that far.
template <class Locate>
Result<CardSavePlan> planCard(platform::Registry &registry, ui::UiPort &ui,
                              settings::Edition edition, const CardRequest &request,
                              Locate locate) {
    // Tested before CardParameters is built, so the registry is not consulted for a number outside
    // 0 to 15.
    if (request.card >= 16) {
        return Error{kInvalidParameter, "the card number must be 0 to 15"};
    }
    const settings::CardParameters card(registry, request.card);
    auto newCard = isNewCard(edition, card, request);
    if (!newCard) {
        return newCard.error();
    }
    auto hardware = locate(card, *newCard);
    if (!hardware) {
        return hardware.error();
    }
    auto file = settings::chooseConfigFile(request.card, request.configFile, ui);
    if (!file) {
        return file.error();
    }
    // Has to follow the choice of file, because the record starts from the contents of that file
    // or of the card's previous entry.
    auto record = checkedRecord(request, *file);
    if (!record) {
        return record.error();
    }
    CardSavePlan plan;
    plan.card = request.card;
    plan.edition = edition;
    // The flag from isNewCard is true both for an unconfigured card and for one taken over, so the
    // family is looked up again to tell them apart. OtherFamily can get this far only when the
    // request allowed the takeover.
    plan.takeOver =
        settings::RecognizeCard(edition, card) == settings::CardFamily::OtherFamily;
    plan.hardware = *hardware;
    plan.record = *record;
    plan.file = *file;
    return plan;
}

// Fills in all three values, so isaSelectionFor uses neither defaults nor stored ones, and the
// selection still passes the same check as typed values.
IsaChoice choiceOf(const settings::IsaSelection &selection) {
    return IsaChoice{settings::isaListValue(settings::kIoPortTexts, selection.ioPort),
                     settings::isaListValue(settings::kWindowSegmentTexts, selection.segment),
                     settings::isaListValue(settings::kWindowOffsetTexts, selection.offset)};
}

// Plan is the Result that planIsaCard or planT440Card returns. A failed one is passed back as it
// is, and commitCardSave is not called.
template <class Plan>
Result<CardOutcome> planAndCommit(platform::Registry &registry, Plan plan) {
    if (!plan) {
        return plan.error();
    }
    return commitCardSave(registry, *plan);
}

}  // namespace

Result<CardSavePlan> planIsaCard(platform::Registry &registry, ui::UiPort &ui,
                                 const CardRequest &request, const IsaChoice &choice) {
    // The lambda may hold choice by reference because planCard calls it before returning and does
    // not keep it.
    return planCard(registry, ui, settings::Edition::Isa, request,
                    [&](const settings::CardParameters &card, bool newCard) {
                        return isaSelectionFor(card, newCard, choice);
                    });
}

Result<CardSavePlan> planT440Card(platform::Registry &registry, ui::UiPort &ui,
                                  const CardRequest &request, const T440Choice &choice) {
    return planCard(registry, ui, settings::Edition::T440, request,
                    [&](const settings::CardParameters &card, bool newCard) {
                        return t440LocationFor(card, newCard, choice);
                    });
}

Result<CardOutcome> setUpIsaCard(platform::Registry &registry, ui::UiPort &ui,
                                 const CardRequest &request, const IsaChoice &choice) {
    return planAndCommit(registry, planIsaCard(registry, ui, request, choice));
}

Result<CardOutcome> setUpT440Card(platform::Registry &registry, ui::UiPort &ui,
                                  const CardRequest &request, const T440Choice &choice) {
    return planAndCommit(registry, planT440Card(registry, ui, request, choice));
}

// For a caller that already has a complete selection: it is turned back into list values and takes
// the ordinary path.
Result<CardOutcome> setUpIsaCard(platform::Registry &registry, ui::UiPort &ui,
                                 const CardRequest &request,
                                 const settings::IsaSelection &selection) {
    return setUpIsaCard(registry, ui, request, choiceOf(selection));
}

Result<CardOutcome> setUpT440Card(platform::Registry &registry, ui::UiPort &ui,
                                  const CardRequest &request,
                                  const settings::T440Location &location) {
    // Bus and slot are both filled in here, so the demand for them on a new card is met.
    return setUpT440Card(registry, ui, request,
                         T440Choice{location.bus, location.slot, location.cpu});
}

// Describes what is stored, so it fills no gaps: an unconfigured card or a missing file name is
// reported as kFileNotFound, where a save would fall back on defaults.
Result<std::string> configurationText(platform::Registry &registry, unsigned card) {
    if (card >= 16) {
        return Error{kInvalidParameter, "the card number must be 0 to 15"};
    }
    settings::CardParameters parameters(registry, card);
    protocol::BscHardwareText hardware;
    // The card is tested against each edition in turn, because the family decides which parameters
    // are loaded and how the hardware part of the text is written.
    if (settings::RecognizeCard(settings::Edition::Isa, parameters) ==
        settings::CardFamily::Configured) {
        hardware = settings::isaHardwareText(settings::LoadIsaSelection(parameters));
    } else if (settings::RecognizeCard(settings::Edition::T440, parameters) ==
               settings::CardFamily::Configured) {
        hardware = settings::t440HardwareText(settings::LoadT440Location(parameters));
    } else {
        return Error{platform::winerror::kFileNotFound,
                     "card " + std::to_string(card) + " is not configured"};
    }
    const std::string configFile = kini::readConfigFileName(card);
    if (configFile.empty()) {
        return Error{platform::winerror::kFileNotFound,
                     "card " + std::to_string(card) + " has no configuration file"};
    }
    protocol::BscConfig record = protocol::BscConfig::defaults();
    // A named file that does not load is an error here as well; the default record is never
    // written out in its place.
    if (auto loaded = settings::loadBscConfigFile(configFile, record); !loaded) {
        return Error{loaded.error().code, "card " + std::to_string(card) + ": " +
                                              loaded.error().message};
    }
    return protocol::WriteConfigurationText(record, card, hardware);
}

}  // namespace kova::kovasetup
