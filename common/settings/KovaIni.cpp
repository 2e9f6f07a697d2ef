/*
 * Gives the card settings typed access to kova.ini through the platform's profile functions. The
 * per-card and per-setting functions build on the general string ones, which supply the file name,
 * so a section or key is spelled in one place.
 */
#include "common/settings/KovaIni.h"

namespace kova::settings::kovaini {

std::string cardSection(unsigned card) {
    // The number is neither padded nor range-checked: card 3 gives "kova3".
    return "kova" + std::to_string(card);
}

std::string readString(std::string_view section, std::string_view key) {
    // The empty default makes an absent key and an empty value look alike; findString keeps them
    // apart.
    return platform::profile::getString(section, key, "", kFile);
}

std::optional<std::string> findString(std::string_view section, std::string_view key) {
    return platform::profile::findString(section, key, kFile);
}

platform::Status writeString(std::string_view section, std::string_view key,
                             std::optional<std::string_view> value) {
    return platform::profile::writeString(section, key, value, kFile);
}

platform::Status writeStrings(std::span<const platform::profile::Entry> entries) {
    return platform::profile::writeStrings(entries, kFile);
}

std::string readConfigFileName(unsigned card) {
    return readString(cardSection(card), kKeyConfigFile);
}

platform::Status writeConfigFileName(unsigned card, std::string_view fileName) {
    return writeString(cardSection(card), kKeyConfigFile, fileName);
}

std::string readDefaultDirectory() {
    return readString(kSectionTrevan, kKeyDefaultDirectory);
}

uint32_t readTimeoutSeconds() {
    // The default passes through a signed type, and the result is returned as unsigned without a
    // range check.
    return platform::profile::getInt(kSectionVexa, kKeyTimeout,
                                     static_cast<int32_t>(kDefaultTimeoutSeconds), kFile);
}

platform::Status writeTimeoutSeconds(uint32_t seconds) {
    return writeString(kSectionVexa, kKeyTimeout, std::to_string(seconds));
}

}  // namespace kova::settings::kovaini
