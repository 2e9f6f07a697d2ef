#pragma once

#include <string>
#include <variant>

#include "common/protocol/BscConfig.h"
#include "common/settings/CardFamily.h"
#include "common/settings/ConfigFileTarget.h"
#include "common/settings/IsaHardware.h"
#include "common/settings/T440Location.h"
#include "platform/Registry.h"
#include "platform/Result.h"

// The save of a card's configuration that every configurator shares: the 48-byte configuration
// file, the kova.ini entry that names it, and the card's hardware values in the registry.
//
// The writes come in the order that lets a failure be undone: the file, then the kova.ini
// entry, then every registry value of the card as one change of the hive. The registry change,
// which is what makes the card configured, comes last; when a write fails the ones before it
// are undone, so a failed save leaves the card as it was.
namespace kova::settings {

using CardHardware = std::variant<IsaSelection, T440Location>;

// A checked save, ready to be committed.
struct CardSavePlan {
    unsigned card = 0;
    Edition edition = Edition::Isa;
    bool takeOver = false;  // the other family's values are deleted first
    // T440: HardWareType 440 is written after the location, as Set stores it. Off, only
    // BusNumber, SlotNumber and CPU are written, as every save of the T440 edition does.
    bool marksT440 = true;
    CardHardware hardware;
    protocol::BscConfig record;
    ConfigFileTarget file;
};

struct CardSaveOutcome {
    std::string configFile;      // the file the record was saved to
    bool newEntry = false;       // the card had no configuration file name before
    bool tookOver = false;       // the other family's values were deleted first
    bool replacedEntry = false;  // the previous entry named no usable file and was replaced
    std::string previousEntry;
    CardHardware hardware;  // what the registry now holds
};

// Writes a planned save; on failure nothing of the card is changed (the error says so, or says
// what could not be undone). stage, when given, is set to the write that failed.
enum class SaveStage { File, Entry, Registry };
platform::Result<CardSaveOutcome> commitCardSave(platform::Registry &registry,
                                                 const CardSavePlan &plan,
                                                 SaveStage *stage = nullptr);

// The text form's hardware lines of a hardware selection.
protocol::BscHardwareText cardHardwareText(const CardHardware &hardware);

}  // namespace kova::settings
