#include "tools/kovasetup/CardSetup.h"

#include <filesystem>
#include <system_error>

#include "common/protocol/BscConfigCheck.h"
#include "common/protocol/BscConfigText.h"
#include "common/settings/BscConfigFile.h"
#include "common/settings/CardFamily.h"
#include "common/settings/CardParameters.h"
#include "common/settings/ConfigFileName.h"
#include "common/settings/KovaIni.h"

namespace kova::kovasetup {

using platform::Error;
using platform::Result;
using platform::Status;
using platform::winerror::kInvalidParameter;

namespace kini = settings::kovaini;

namespace {

// The record the card starts from: its configuration file when it has one that exists, else
// the default record.
Result<protocol::BscConfig> startingRecord(const CardRequest &request,
                                           const std::string &configFile) {
    protocol::BscConfig record = protocol::BscConfig::defaults();
    std::error_code ec;
    if (request.resetRecord || configFile.empty() || !std::filesystem::exists(configFile, ec)) {
        return record;
    }
    if (auto loaded = settings::loadBscConfigFile(configFile, record); !loaded) {
        return Error{loaded.error().code, "card " + std::to_string(request.card) +
                                              ": the configuration file cannot be read: " +
                                              loaded.error().message};
    }
    return record;
}

// The record with the requested changes, refused when the configurator's check finds fault.
Result<protocol::BscConfig> checkedRecord(const CardRequest &request,
                                          const std::string &configFile) {
    auto record = startingRecord(request, configFile);
    if (!record) {
        return record.error();
    }
    for (const RecordChange &change : request.changes) {
        record->set(change.parameter, change.value);
    }
    const protocol::BscCheckResult check = protocol::CheckConfiguration(*record);
    if (!check.valid) {
        std::string text = "card " + std::to_string(request.card) + ": the configuration is not valid:";
        for (const std::string &message : check.messages) {
            text += "\n  " + message;
        }
        return Error{kInvalidParameter, text};
    }
    return record;
}

// The family check every card entry starts with; deletes the other family's values when the
// card is taken over.
Result<bool> claimCard(settings::Edition edition, settings::CardParameters &card,
                       const CardRequest &request) {
    if (settings::RecognizeCard(edition, card) != settings::CardFamily::OtherFamily) {
        return false;
    }
    if (!request.takeOver) {
        const bool isa = edition == settings::Edition::Isa;
        return Error{kInvalidParameter,
                     "card " + std::to_string(request.card) + " is configured as " +
                         (isa ? "a T440 card" : "an ISA card") +
                         "; taking it over deletes those values"};
    }
    settings::DeleteOtherFamilyValues(edition, card);
    return true;
}

// The configuration file name and the record saved to it: the card's own file name, or a new
// entry's name composed from the default directory.
Result<CardOutcome> saveCardRecord(ui::UiPort &ui, const CardRequest &request,
                                   const protocol::BscConfig &record, bool tookOver) {
    CardOutcome outcome;
    outcome.tookOver = tookOver;
    outcome.configFile = kini::readConfigFileName(request.card);
    if (outcome.configFile.empty()) {
        auto name = settings::newConfigFileName(request.card, ui);
        if (!name) {
            return name.error();
        }
        outcome.configFile = *name;
        outcome.newEntry = true;
    }
    if (Status saved = settings::saveBscConfigFile(outcome.configFile, record); !saved) {
        return Error{saved.error().code, "card " + std::to_string(request.card) +
                                             ": the configuration file cannot be saved: " +
                                             saved.error().message};
    }
    return outcome;
}

template <class WriteHardware>
Result<CardOutcome> setUpCard(platform::Registry &registry, ui::UiPort &ui,
                              settings::Edition edition, const CardRequest &request,
                              WriteHardware writeHardware) {
    if (request.card >= 16) {
        return Error{kInvalidParameter, "the card number must be 0 to 15"};
    }
    // Everything is checked before anything is written.
    auto record = checkedRecord(request, kini::readConfigFileName(request.card));
    if (!record) {
        return record.error();
    }
    settings::CardParameters card(registry, request.card);
    auto tookOver = claimCard(edition, card, request);
    if (!tookOver) {
        return tookOver.error();
    }
    writeHardware(card);
    return saveCardRecord(ui, request, *record, *tookOver);
}

}  // namespace

Result<CardOutcome> setUpIsaCard(platform::Registry &registry, ui::UiPort &ui,
                                 const CardRequest &request,
                                 const settings::IsaSelection &selection) {
    return setUpCard(registry, ui, settings::Edition::Isa, request,
                     [&](settings::CardParameters &card) {
                         settings::SaveIsaSelection(card, selection);
                     });
}

Result<CardOutcome> setUpT440Card(platform::Registry &registry, ui::UiPort &ui,
                                  const CardRequest &request,
                                  const settings::T440Location &location) {
    return setUpCard(registry, ui, settings::Edition::T440, request,
                     [&](settings::CardParameters &card) {
                         settings::SetT440Location(card, location);
                     });
}

Result<std::string> configurationText(platform::Registry &registry, unsigned card) {
    if (card >= 16) {
        return Error{kInvalidParameter, "the card number must be 0 to 15"};
    }
    settings::CardParameters parameters(registry, card);
    protocol::BscHardwareText hardware;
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
    if (auto loaded = settings::loadBscConfigFile(configFile, record); !loaded) {
        return Error{loaded.error().code, "card " + std::to_string(card) + ": " +
                                              loaded.error().message};
    }
    return protocol::WriteConfigurationText(record, card, hardware);
}

}  // namespace kova::kovasetup
