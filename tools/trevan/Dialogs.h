#pragma once

#include <string>

#include "common/ui/UiPort.h"
#include "tools/trevan/Edition.h"

// The contents of the configurator's small modal dialogs and what their OK stores in kova.ini:
// "Directory and File Names" (DIRS), "Configuration File Pathname" (CPATH) and "Driver
// Interface Options" (DRIVOP). Each field is filled from kova.ini (empty when absent) and
// written back as typed. A write that fails changes nothing and is shown under the dialog's
// caption.
namespace kova::trevan {

inline constexpr const char *kDirectoriesCaption = "Directory and File Names";
inline constexpr const char *kConfigPathCaption = "Configuration File Pathname";
inline constexpr const char *kDriverOptionsCaption = "Driver Interface Options";
// The edit fields of these dialogs take at most this many characters.
inline constexpr int kDialogFieldLimit = 79;

// Help topics of the dialogs and the main window.
inline constexpr unsigned kHelpContents = 1;
inline constexpr unsigned kHelpConfigPath = 10;
inline constexpr unsigned kHelpDirectories = 11;
inline constexpr unsigned kHelpCheckMessages = 12;
inline constexpr unsigned kHelpDriverOptions = 13;
inline constexpr unsigned kHelpFileDialog = 99;

struct DirectoriesFields {
    std::string defaultDirectory;  // edit 101: [TREVAN] default_directory
    std::string testCode;          // edit 102 (ISA): [GALVOR] test_code_310
    std::string code;              // edit 103: [GALVOR] code_310 (ISA) or code_440 (T440)
};

// The hint beside the BSC code field.
const char *codeHint(const Edition &edition);

DirectoriesFields readDirectories(const Edition &edition);
// Writes 101, 102 (ISA only) and 103 in one change of kova.ini; an empty field writes an empty
// value.
bool writeDirectories(const Edition &edition, const DirectoriesFields &fields, ui::UiPort &ui);

// "Card N pathname:" and [kovaN] bscv2_config_file.
std::string configPathLabel(unsigned card);
std::string readConfigPath(unsigned card);
bool writeConfigPath(unsigned card, const std::string &path, ui::UiPort &ui);

// [VEXA] KOVA_timeout_in_seconds as the field shows it, and the field's unsigned value written
// back as "%u" (an empty or non-numeric field writes 0).
std::string readTimeoutField();
bool writeTimeoutField(const std::string &field, ui::UiPort &ui);

}  // namespace kova::trevan
