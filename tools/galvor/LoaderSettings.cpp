#include "tools/galvor/LoaderSettings.h"

#include <variant>

#include "common/settings/CardParameters.h"
#include "common/settings/KovaIni.h"
#include "platform/Profile.h"
#include "platform/Registry.h"

namespace kova::galvor {

namespace kini = settings::kovaini;

namespace {

// The registry read of a DWORD value into a 4-byte buffer preset to 0: a DWORD gives its
// value, other data of at most four bytes its bytes (a string with its terminator), and
// anything longer does not fit (more data).
platform::Result<uint32_t> readDword(unsigned card, std::string_view name) {
    platform::Registry registry;
    auto data = registry.readValue(settings::cardKey(card), name);
    if (!data.ok()) {
        return data.error();
    }
    if (const auto *dword = std::get_if<uint32_t>(&*data)) {
        return *dword;
    }
    std::vector<uint8_t> bytes;
    if (const auto *text = std::get_if<std::string>(&*data)) {
        bytes.assign(text->begin(), text->end());
        bytes.push_back(0);
    } else {
        bytes = std::get<std::vector<uint8_t>>(*data);
    }
    if (bytes.size() > 4) {
        return platform::Error{platform::winerror::kMoreData, "value longer than a DWORD"};
    }
    uint32_t value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        value |= uint32_t{bytes[i]} << (8 * i);
    }
    return value;
}

int32_t iniDefault(std::string_view name) {
    if (name == kini::kKeyWindowSegment) {
        return 0xD000;
    }
    if (name == kini::kKeyWindowSize) {
        return 0x2000;
    }
    return 0;
}

}  // namespace

WindowValue readWindowValue(WindowSource source, unsigned card, std::string_view name) {
    WindowValue result;
    if (source == WindowSource::KovaIni) {
        result.value =
            platform::profile::getInt(kini::cardSection(card), name, iniDefault(name), kini::kFile);
        return result;
    }
    auto value = readDword(card, name);
    if (value.ok()) {
        result.value = *value;
    } else {
        result.registryError = value.error().code;
    }
    return result;
}

uint32_t readHardwareType(unsigned card) {
    auto value = readDword(card, settings::regvalue::kHardWareType);
    return value.ok() ? *value : 0;
}

std::string readCodePath(std::string_view key) {
    return kini::readString(kini::kSectionGalvor, key);
}

std::string readConfigPath(unsigned card) {
    return kini::readConfigFileName(card);
}

}  // namespace kova::galvor
