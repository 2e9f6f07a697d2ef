/*
 * Reads and writes a tool's two card settings through the profile functions, keeping no copy of
 * the values, so each getter asks the profile again.
 */
#include "common/cardselect/ToolSettings.h"

#include "platform/Profile.h"

namespace kova::cardselect {

uint8_t ToolSettings::defaultCardNumber() const {
    // The cast keeps only the low byte: a stored 261 reads as card 5.
    return static_cast<uint8_t>(
        platform::profile::getInt(kHardwareSection, kKeyDefaultCard, 0, iniFile_));
}

uint8_t ToolSettings::askForCardOnStartup() const {
    return static_cast<uint8_t>(
        platform::profile::getInt(kHardwareSection, kKeyAskForCard, 0, iniFile_));
}

void ToolSettings::writeDefaultCardNumber(unsigned card) {
    platform::profile::writeString(kHardwareSection, kKeyDefaultCard, std::to_string(card),
                                   iniFile_);
}

void ToolSettings::writeAskForCardOnStartup(bool ask) {
    platform::profile::writeString(kHardwareSection, kKeyAskForCard, ask ? "1" : "0", iniFile_);
}

}  // namespace kova::cardselect
