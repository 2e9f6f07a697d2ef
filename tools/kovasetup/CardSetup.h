#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/protocol/BscConfig.h"
#include "common/settings/IsaHardware.h"
#include "common/settings/T440Location.h"
#include "common/ui/UiPort.h"
#include "platform/Registry.h"
#include "platform/Result.h"

// What the configurator writes for a card, done without its window: the card's hardware values
// in the registry (through the edition's own routines), its configuration file name in
// kova.ini and its 48-byte configuration file. Nothing here knows of a command line.
namespace kova::kovasetup {

// A number as the user writes it: decimal, or hexadecimal after "0x"; the whole text must be
// the number.
std::optional<uint32_t> parseNumber(std::string_view text);

// One change to the configuration record: a parameter by the name the user sees and its value.
struct RecordChange {
    uint8_t parameter;
    uint16_t value;
};

// "name=value" with a parameter name of the record ("auto_open=0", "line_speed_number=3");
// decimal or 0x hexadecimal. Fails for an unknown name or a value the field cannot hold.
platform::Result<RecordChange> parseRecordChange(std::string_view text);

// The ISA selection of a port, segment and offset as values; each must be one of the ISA
// edition's list entries (the error names the entries that are).
platform::Result<settings::IsaSelection> isaSelectionOf(uint32_t ioPort, uint32_t windowSegment,
                                                        uint32_t windowOffset);

// A T440 location: bus 0-255, slot 1-31 (0 would mean no location chosen), CPU 0 (A) or 1 (B).
platform::Result<settings::T440Location> t440LocationOf(uint32_t bus, uint32_t slot, uint32_t cpu);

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

// The file locations the Directories dialogs of both editions keep in kova.ini. A value that
// is not given is left as it is. Relative paths are stored as absolute ones, since the loader
// runs from any folder; the default directory is created when it is missing.
struct Directories {
    std::optional<std::string> defaultDirectory;
    std::optional<std::string> code310;
    std::optional<std::string> testCode310;
    std::optional<std::string> code440;
    std::optional<uint32_t> timeoutSeconds;  // [VEXA] KOVA_timeout_in_seconds
};

// Writes the given values. Code files that do not exist are reported in `warnings` (they are
// still written: the files may be installed later).
platform::Status writeDirectories(const Directories &directories,
                                  std::vector<std::string> &warnings);

// The text form of card N's configuration as the configurator writes it out, from the card's
// registry values and configuration file. Fails when the card is configured for neither
// family or its file cannot be read.
platform::Result<std::string> configurationText(platform::Registry &registry, unsigned card);

}  // namespace kova::kovasetup
