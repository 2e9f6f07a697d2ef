#include "tools/kovasetup/CardSetup.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/protocol/BscConfigCheck.h"
#include "common/protocol/BscConfigText.h"
#include "common/settings/BscConfigFile.h"
#include "common/settings/CardFamily.h"
#include "common/settings/CardParameters.h"
#include "common/settings/ConfigFileName.h"
#include "common/settings/KovaIni.h"
#include "platform/Paths.h"

namespace kova::kovasetup {

using platform::Error;
using platform::Result;
using platform::Status;
using platform::winerror::kInvalidParameter;

namespace kini = settings::kovaini;

namespace {

}  // namespace

std::optional<uint32_t> parseNumber(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

namespace {

template <std::size_t N>
std::string listText(const std::array<std::string_view, N> &list) {
    std::string text;
    for (std::string_view entry : list) {
        text += text.empty() ? "" : ", ";
        text += entry;
    }
    return text;
}

template <std::size_t N>
std::optional<uint8_t> exactIndex(const std::array<std::string_view, N> &list, uint32_t value) {
    const uint8_t index = settings::isaListIndex(list, value);
    if (settings::isaListValue(list, index) != value) {
        return std::nullopt;
    }
    return index;
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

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

std::string absolutePath(const std::string &path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

}  // namespace

Result<RecordChange> parseRecordChange(std::string_view text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return Error{kInvalidParameter, "'" + std::string(text) + "' is not NAME=VALUE"};
    }
    const std::string_view name = text.substr(0, equals);
    const auto index = protocol::findBscParameter(name);
    if (!index) {
        return Error{kInvalidParameter,
                     "'" + std::string(name) + "' is not a parameter of the configuration record"};
    }
    const auto value = parseNumber(text.substr(equals + 1));
    const uint32_t limit = protocol::kBscParameters[*index].width == 1 ? 0xFF : 0xFFFF;
    if (!value || *value > limit) {
        return Error{kInvalidParameter, std::string(name) + " takes a number from 0 to " +
                                            std::to_string(limit)};
    }
    return RecordChange{*index, static_cast<uint16_t>(*value)};
}

Result<settings::IsaSelection> isaSelectionOf(uint32_t ioPort, uint32_t windowSegment,
                                              uint32_t windowOffset) {
    const auto port = exactIndex(settings::kIoPortTexts, ioPort);
    if (!port) {
        return Error{kInvalidParameter, "I/O port " + hex(ioPort) + " is not one of " +
                                            listText(settings::kIoPortTexts)};
    }
    const auto segment = exactIndex(settings::kWindowSegmentTexts, windowSegment);
    if (!segment) {
        return Error{kInvalidParameter, "window segment " + hex(windowSegment) +
                                            " is not one of " +
                                            listText(settings::kWindowSegmentTexts)};
    }
    const auto offset = exactIndex(settings::kWindowOffsetTexts, windowOffset);
    if (!offset) {
        return Error{kInvalidParameter, "window offset " + hex(windowOffset) + " is not one of " +
                                            listText(settings::kWindowOffsetTexts)};
    }
    return settings::IsaSelection{*port, *segment, *offset};
}

Result<settings::T440Location> t440LocationOf(uint32_t bus, uint32_t slot, uint32_t cpu) {
    if (bus > 255) {
        return Error{kInvalidParameter, "the PCI bus must be 0 to 255"};
    }
    if (slot < 1 || slot > 31) {
        return Error{kInvalidParameter, "the PCI slot must be 1 to 31"};
    }
    if (cpu > 1) {
        return Error{kInvalidParameter, "the CPU must be A or B"};
    }
    return settings::T440Location{static_cast<uint8_t>(bus), static_cast<uint8_t>(slot),
                                  static_cast<uint8_t>(cpu)};
}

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

Status writeDirectories(const Directories &directories, std::vector<std::string> &warnings) {
    if (directories.defaultDirectory) {
        const std::string directory = absolutePath(*directories.defaultDirectory);
        if (!platform::paths::ensureDir(directory)) {
            return Error{platform::winerror::kAccessDenied,
                         "the default directory " + directory + " cannot be created"};
        }
        kini::writeString(kini::kSectionTrevan, kini::kKeyDefaultDirectory, directory);
    }
    const std::pair<const std::optional<std::string> *, std::string_view> codeFiles[] = {
        {&directories.code310, kini::kKeyCode310},
        {&directories.testCode310, kini::kKeyTestCode310},
        {&directories.code440, kini::kKeyCode440},
    };
    for (const auto &[file, key] : codeFiles) {
        if (!*file) {
            continue;
        }
        const std::string path = absolutePath(**file);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) {
            warnings.push_back(std::string(key) + ": " + path + " is not a file (yet)");
        }
        kini::writeString(kini::kSectionGalvor, key, path);
    }
    if (directories.timeoutSeconds) {
        kini::writeTimeoutSeconds(*directories.timeoutSeconds);
    }
    return {};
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
