/*
 * Commits a planned save in three steps: the configuration file, the ini entry naming it, and the
 * registry values. The old file content and the old entry are read before the first write, because
 * they are what an undo puts back. When a step fails, the steps before it are undone and the
 * outcome of each undo is put into the returned message. The registry step needs no undo, since
 * its values are written as one change and nothing follows it.
 */
#include "common/settings/CardSave.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/settings/BscConfigFile.h"
#include "common/settings/CardParameters.h"
#include "common/settings/KovaIni.h"
#include "platform/AtomicFile.h"

namespace kova::settings {

namespace fs = std::filesystem;

using platform::Error;
using platform::Result;
using platform::Status;

namespace kini = kovaini;

namespace {

// What a file held before the save replaced it.
struct FileBefore {
    // Decides how the undo works: a file that existed is rewritten with its content, one that did
    // not is removed.
    bool existed = false;
    std::string content;
};

Result<FileBefore> readBefore(const std::string &path) {
    std::error_code ec;
    FileBefore before;
    if (!fs::exists(path, ec)) {
        return before;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    if (!in || !(content << in.rdbuf())) {
        return Error{platform::winerror::kAccessDenied, path + " cannot be read"};
    }
    before.existed = true;
    before.content = content.str();
    return before;
}

Status restoreFile(const std::string &path, const FileBefore &before) {
    if (before.existed) {
        return platform::replaceFileContent(path, before.content);
    }
    // A file that is already gone is the state wanted here, so ENOENT counts as success.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return platform::errnoError("cannot remove " + path);
    }
    return {};
}

// Every registry value of the save in one change of the hive: all of them or none.
Status writeRegistry(platform::Registry &registry, const CardSavePlan &plan) {
    return registry.update([&](platform::RegistryHive &hive) -> Status {
        // Built on the hive and not on the registry, so that the deletions and writes below belong
        // to the one pending change.
        CardParameters card(hive, plan.card);
        if (plan.takeOver) {
            // A failed deletion returns before any of the card's new hardware values is written.
            if (Status deleted = DeleteOtherFamilyValues(plan.edition, card); !deleted) {
                return deleted;
            }
        }
        if (const auto *selection = std::get_if<IsaSelection>(&plan.hardware)) {
            return SaveIsaSelection(card, *selection);
        }
        const T440Location &location = std::get<T440Location>(plan.hardware);
        return plan.marksT440 ? SetT440Location(card, location) : SaveT440Location(card, location);
    });
}

// The failure of one write, with the outcome of undoing the writes before it.
Error failed(unsigned card, const std::string &what, const Error &error,
             const std::vector<Status> &undone) {
    // With card 3 the message starts "card 3: ", followed by what failed and why. An empty list of
    // undo results, or one without failures, ends it with "nothing was changed". The code returned
    // is that of the write that failed, not of an undo.
    std::string message = "card " + std::to_string(card) + ": " + what + ": " + error.message;
    std::string undoFailures;
    for (const Status &undo : undone) {
        if (!undo) {
            undoFailures += "; " + undo.error().message;
        }
    }
    message +=
        undoFailures.empty()
            ? "; nothing was changed"
            : "; undoing the earlier writes failed too, the card is half-configured" + undoFailures;
    return Error{error.code, message};
}

}  // namespace

Result<CardSaveOutcome> commitCardSave(platform::Registry &registry, const CardSavePlan &plan,
                                       SaveStage *stage) {
    auto at = [stage](SaveStage failed) {
        if (stage != nullptr) {
            *stage = failed;
        }
    };
    const std::string &path = plan.file.path;
    auto fileBefore = readBefore(path);
    // Without the old content the file could not be put back, so the save stops here before it has
    // written anything.
    if (!fileBefore) {
        at(SaveStage::File);
        return failed(plan.card, "the configuration file cannot be saved", fileBefore.error(), {});
    }
    const std::string section = kini::cardSection(plan.card);
    const std::optional<std::string> entryBefore = kini::findString(section, kini::kKeyConfigFile);

    if (Status saved = saveBscConfigFile(path, plan.record); !saved) {
        at(SaveStage::File);
        return failed(plan.card, "the configuration file cannot be saved", saved.error(), {});
    }
    // The same condition guards the undo further down; the two must agree, or an entry that was
    // never written would be rewritten.
    if (plan.file.entryChanges()) {
        if (Status entry = kini::writeConfigFileName(plan.card, path); !entry) {
            at(SaveStage::Entry);
            return failed(plan.card, "the configuration file name cannot be stored", entry.error(),
                          {restoreFile(path, *fileBefore)});
        }
    }
    if (Status written = writeRegistry(registry, plan); !written) {
        at(SaveStage::Registry);
        std::vector<Status> undone;
        if (plan.file.entryChanges()) {
            // Stays empty when the card had no entry, so the undo passes no value and not an empty
            // string. The view points into entryBefore, which must live until writeString returns.
            std::optional<std::string_view> previous;
            if (entryBefore) {
                previous = *entryBefore;
            }
            undone.push_back(kini::writeString(section, kini::kKeyConfigFile, previous));
        }
        // The undo runs in reverse order, entry before file. The file is restored even when the
        // entry could not be, and both outcomes go into the message.
        undone.push_back(restoreFile(path, *fileBefore));
        return failed(plan.card, "the card's registry values cannot be written", written.error(),
                      undone);
    }

    // Reached only after all the writes have succeeded, so the plan's values can be reported as
    // what is now stored.
    CardSaveOutcome outcome;
    outcome.configFile = path;
    outcome.newEntry = plan.file.newEntry;
    outcome.tookOver = plan.takeOver;
    outcome.replacedEntry = plan.file.replacedEntry;
    outcome.previousEntry = plan.file.previousEntry;
    outcome.hardware = plan.hardware;
    return outcome;
}

protocol::BscHardwareText cardHardwareText(const CardHardware &hardware) {
    // The alternative held by the variant picks the text form; no edition has to be passed along.
    if (const auto *selection = std::get_if<IsaSelection>(&hardware)) {
        return isaHardwareText(*selection);
    }
    return t440HardwareText(std::get<T440Location>(hardware));
}

}  // namespace kova::settings
