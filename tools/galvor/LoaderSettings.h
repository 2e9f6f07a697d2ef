#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/galvor/Edition.h"

// What the load sequence reads from the card settings store.
namespace kova::galvor {

// A window value and, when it could not be read from the registry, the error number of the
// failed read (the value then counts as 0).
struct WindowValue {
    uint32_t value = 0;
    std::optional<uint32_t> registryError;
};

// window_segment, window_offset or window_size of a card, from the registry or from kova.ini
// (defaults 0xD000, 0 and 0x2000 there), as the edition says.
WindowValue readWindowValue(WindowSource source, unsigned card, std::string_view name);

// The registry's HardWareType of a card; 0 when it cannot be read.
uint32_t readHardwareType(unsigned card);

// [GALVOR] key of kova.ini: a code file path, empty when missing.
std::string readCodePath(std::string_view key);

// [kovaN] bscv2_config_file: the configuration file path, empty when missing.
std::string readConfigPath(unsigned card);

}  // namespace kova::galvor
