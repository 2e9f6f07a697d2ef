#include "common/settings/KovaIni.h"

#include "platform/Profile.h"

namespace kova::settings::kovaini {

std::string cardSection(unsigned card) {
    return "kova" + std::to_string(card);
}

std::string readString(std::string_view section, std::string_view key) {
    return platform::profile::getString(section, key, "", kFile);
}

void writeString(std::string_view section, std::string_view key, std::string_view value) {
    (void)platform::profile::writeString(section, key, value, kFile);
}

std::string readConfigFileName(unsigned card) {
    return readString(cardSection(card), kKeyConfigFile);
}

void writeConfigFileName(unsigned card, std::string_view fileName) {
    writeString(cardSection(card), kKeyConfigFile, fileName);
}

std::string readDefaultDirectory() {
    return readString(kSectionTrevan, kKeyDefaultDirectory);
}

uint32_t readTimeoutSeconds() {
    return platform::profile::getInt(kSectionVexa, kKeyTimeout,
                                     static_cast<int32_t>(kDefaultTimeoutSeconds), kFile);
}

void writeTimeoutSeconds(uint32_t seconds) {
    writeString(kSectionVexa, kKeyTimeout, std::to_string(seconds));
}

}  // namespace kova::settings::kovaini
