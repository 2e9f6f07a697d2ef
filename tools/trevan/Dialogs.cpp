/*
 * Carries the dialogs' fields between strings and kova.ini. A read takes a field from its key, and
 * a write puts it back under the same key, then passes the status to one helper that reports a
 * failure. The edition decides which code key both directions use, and no state is kept between
 * calls.
 */
#include "tools/trevan/Dialogs.h"

#include <vector>

#include "common/settings/KovaIni.h"
#include "tools/trevan/Controls.h"

namespace kova::trevan {

namespace kini = settings::kovaini;

namespace {

// Shows the failed write's own error text and turns the status into the bool the write functions
// return; success shows nothing.
bool shownIfFailed(const platform::Status &written, const char *caption, ui::UiPort &ui) {
    if (!written) {
        ui.messageBox(caption, written.error().message, ui::Buttons::Ok, ui::Icon::Stop);
        return false;
    }
    return true;
}

std::string_view codeKey(const Edition &edition) {
    return edition.isa() ? kini::kKeyCode310 : kini::kKeyCode440;
}

}  // namespace

const char *codeHint(const Edition &edition) {
    return edition.isa() ? "Point-to-point: bsc.310; Multipoint: bscmp.310."
                         : "Point-to-point: bsc.440; Multipoint: bscmp.440.";
}

DirectoriesFields readDirectories(const Edition &edition) {
    DirectoriesFields fields;
    fields.defaultDirectory = kini::readString(kini::kSectionTrevan, kini::kKeyDefaultDirectory);
    // For T440, testCode stays empty and writeDirectories leaves its key alone.
    if (edition.isa()) {
        fields.testCode = kini::readString(kini::kSectionGalvor, kini::kKeyTestCode310);
    }
    fields.code = kini::readString(kini::kSectionGalvor, codeKey(edition));
    return fields;
}

bool writeDirectories(const Edition &edition, const DirectoriesFields &fields, ui::UiPort &ui) {
    // Entries are gathered first so that a single writeStrings call carries them all: three for
    // ISA, two for T440.
    std::vector<platform::profile::Entry> entries{
        {kini::kSectionTrevan, kini::kKeyDefaultDirectory, fields.defaultDirectory}};
    if (edition.isa()) {
        entries.push_back({kini::kSectionGalvor, kini::kKeyTestCode310, fields.testCode});
    }
    entries.push_back({kini::kSectionGalvor, codeKey(edition), fields.code});
    return shownIfFailed(kini::writeStrings(entries), kDirectoriesCaption, ui);
}

std::string configPathLabel(unsigned card) {
    return "Card " + std::to_string(card) + " pathname:";
}

std::string readConfigPath(unsigned card) {
    return kini::readConfigFileName(card);
}

bool writeConfigPath(unsigned card, const std::string &path, ui::UiPort &ui) {
    return shownIfFailed(kini::writeConfigFileName(card, path), kConfigPathCaption, ui);
}

std::string readTimeoutField() {
    return std::to_string(kini::readTimeoutSeconds());
}

bool writeTimeoutField(const std::string &field, ui::UiPort &ui) {
    // The text goes through fieldNumber, so " 30 " stores 30 while "-5" and "30s" store 0.
    return shownIfFailed(kini::writeTimeoutSeconds(fieldNumber(field)), kDriverOptionsCaption, ui);
}

}  // namespace kova::trevan
