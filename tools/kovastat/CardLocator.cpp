#include "tools/kovastat/CardLocator.h"

#include <cstdio>

#include "common/settings/CardParameters.h"
#include "common/settings/KovaIni.h"
#include "common/settings/T440Location.h"
#include "platform/Registry.h"

namespace kova::stat {

namespace {

std::string hex(const char *format, uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

CardPlace SettingsCardLocator::locate(unsigned card) {
    platform::Registry registry;
    const settings::CardParameters parameters(registry, card);
    // The same test as the driver's and the configurator's: a HardWareType makes a T440 card,
    // a window segment an ISA card. The ISA models share card type 380; only probing their
    // ports would tell them apart, which would disturb a running card.
    if (parameters.ReadCardParameter(settings::regvalue::kHardWareType) != 0) {
        const settings::T440Location where = settings::LoadT440Location(parameters);
        return {"T440", "bus " + std::to_string(where.bus) + ", slot " +
                            std::to_string(where.slot) + ", CPU " + (where.cpu == 0 ? "A" : "B")};
    }
    const uint32_t segment = parameters.ReadCardParameter(settings::regvalue::kWindowSegment);
    if (segment != 0) {
        const uint32_t port = parameters.ReadCardParameter(settings::regvalue::kIoPort);
        const uint32_t offset = parameters.ReadCardParameter(settings::regvalue::kWindowOffset);
        return {"ISA", "io " + hex("0x%X", port) + ", window " + hex("0x%04X", segment) + ":" +
                           hex("0x%04X", offset)};
    }
    return {"unknown", "not in the registry"};
}

uint32_t SettingsCardLocator::timeoutSeconds() {
    return settings::kovaini::readTimeoutSeconds();
}

}  // namespace kova::stat
