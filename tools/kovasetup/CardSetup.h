#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/protocol/BscConfig.h"
#include "common/settings/CardFamily.h"
#include "common/settings/CardSave.h"
#include "common/settings/IsaHardware.h"
#include "common/settings/T440Location.h"
#include "common/ui/UiPort.h"
#include "platform/Registry.h"
#include "platform/Result.h"
#include "tools/kovasetup/SetupInput.h"

// What the configurator writes for a card, done without its window: the card's hardware values
// in the registry (through the edition's own routines), its configuration file name in
// kova.ini and its 48-byte configuration file. Nothing here knows of a command line.
//
// A save is planned first and then committed. Planning reads and checks everything (the card's
// family, its stored location with the requested changes over it, the record and the
// configurator's check, the configuration file's name and folder) and writes nothing.
// Committing is the configurators' shared save (common/settings/CardSave.h): a failed save
// leaves the card as it was.
namespace kova::kovasetup {

struct CardRequest {
    unsigned card = 0;
    std::vector<RecordChange> changes;
    // Start from the default record, not from the card's configuration file.
    bool resetRecord = false;
    // Reconfigure a card that belongs to the other family (its values are deleted first).
    bool takeOver = false;
    // The configuration file to use from now on, instead of the card's entry.
    std::optional<std::string> configFile;
};

using settings::CardHardware;
using settings::CardSavePlan;
using settings::commitCardSave;
using CardOutcome = settings::CardSaveOutcome;

// The ISA edition's save: io_port, window_segment, window_offset, window_size. A value the
// choice leaves out keeps the card's stored one; a card new to the edition starts from port
// 0x360, window 0xD000:0x0000. A stored value that is not on the edition's lists is not
// silently changed: the save is refused unless the choice gives that value.
platform::Result<CardSavePlan> planIsaCard(platform::Registry &registry, ui::UiPort &ui,
                                           const CardRequest &request, const IsaChoice &choice);

// The T440 edition's save after Set: BusNumber, SlotNumber, CPU, then HardWareType 440. A value
// the choice leaves out keeps the card's stored one; a card new to the edition needs its bus
// and slot given, and its CPU is A unless given.
platform::Result<CardSavePlan> planT440Card(platform::Registry &registry, ui::UiPort &ui,
                                            const CardRequest &request, const T440Choice &choice);

// Plan and commit in one.
platform::Result<CardOutcome> setUpIsaCard(platform::Registry &registry, ui::UiPort &ui,
                                           const CardRequest &request, const IsaChoice &choice);
platform::Result<CardOutcome> setUpT440Card(platform::Registry &registry, ui::UiPort &ui,
                                            const CardRequest &request, const T440Choice &choice);

// The same with every hardware value given.
platform::Result<CardOutcome> setUpIsaCard(platform::Registry &registry, ui::UiPort &ui,
                                           const CardRequest &request,
                                           const settings::IsaSelection &selection);
platform::Result<CardOutcome> setUpT440Card(platform::Registry &registry, ui::UiPort &ui,
                                            const CardRequest &request,
                                            const settings::T440Location &location);

// The text form of card N's configuration as the configurator writes it out, from the card's
// registry values and configuration file. Fails when the card is configured for neither
// family or its file cannot be read.
platform::Result<std::string> configurationText(platform::Registry &registry, unsigned card);

}  // namespace kova::kovasetup
