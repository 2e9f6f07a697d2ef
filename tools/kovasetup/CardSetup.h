#pragma once

#include <string>
#include <vector>

#include "common/settings/IsaHardware.h"
#include "common/settings/T440Location.h"
#include "common/ui/UiPort.h"
#include "platform/Registry.h"
#include "platform/Result.h"
#include "tools/kovasetup/SetupInput.h"

// What the configurator writes for a card, done without its window: the card's hardware values
// in the registry (through the edition's own routines), its configuration file name in
// kova.ini and its 48-byte configuration file. Nothing here knows of a command line.
namespace kova::kovasetup {

struct CardRequest {
    unsigned card = 0;
    std::vector<RecordChange> changes;
    // Start from the default record, not from the card's configuration file.
    bool resetRecord = false;
    // Reconfigure a card that belongs to the other family (its values are deleted first).
    bool takeOver = false;
};

struct CardOutcome {
    std::string configFile;  // the file the record was saved to
    bool newEntry = false;   // the card had no configuration file name before
    bool tookOver = false;   // the other family's values were deleted first
};

// The ISA edition's save of a card: io_port, window_segment, window_offset, window_size.
platform::Result<CardOutcome> setUpIsaCard(platform::Registry &registry, ui::UiPort &ui,
                                           const CardRequest &request,
                                           const settings::IsaSelection &selection);

// The T440 edition's Set: BusNumber, SlotNumber, CPU, then HardWareType 440.
platform::Result<CardOutcome> setUpT440Card(platform::Registry &registry, ui::UiPort &ui,
                                            const CardRequest &request,
                                            const settings::T440Location &location);

// The text form of card N's configuration as the configurator writes it out, from the card's
// registry values and configuration file. Fails when the card is configured for neither
// family or its file cannot be read.
platform::Result<std::string> configurationText(platform::Registry &registry, unsigned card);

}  // namespace kova::kovasetup
