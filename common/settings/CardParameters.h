#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/Registry.h"
#include "platform/RegistryHive.h"

// The registry half of the card settings store: the service key of the driver KOVA and the
// per-card keys below it. Every value the system stores there is a REG_DWORD.
namespace kova::settings {

inline constexpr std::string_view kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\KOVA";
inline constexpr std::string_view kParametersKey =
    "SYSTEM\\CurrentControlSet\\Services\\KOVA\\Parameters";

// The per-card key of card N: "...\Parameters\kovaN", N in decimal.
std::string cardKey(unsigned card);

// Value names.
namespace regvalue {
inline constexpr std::string_view kErrorControl = "ErrorControl";
inline constexpr std::string_view kStart = "Start";
inline constexpr std::string_view kType = "Type";
inline constexpr std::string_view kAutoConfigT440 = "AutoConfigT440";
inline constexpr std::string_view kIoPort = "io_port";
inline constexpr std::string_view kWindowSegment = "window_segment";
inline constexpr std::string_view kWindowOffset = "window_offset";
inline constexpr std::string_view kWindowSize = "window_size";
inline constexpr std::string_view kBusNumber = "BusNumber";
inline constexpr std::string_view kSlotNumber = "SlotNumber";
inline constexpr std::string_view kCpu = "CPU";
inline constexpr std::string_view kHardWareType = "HardWareType";
}  // namespace regvalue

// The service's values as registration writes them: normal error handling, started
// automatically at system start, a kernel driver.
inline constexpr uint32_t kServiceErrorControl = 1;
inline constexpr uint32_t kServiceStart = 2;
inline constexpr uint32_t kServiceType = 1;

// The per-card values of one card, as the configurator reaches them: in the registry, each
// write a change of its own; or in a hive that Registry::update is changing, so that several
// writes land together or not at all.
class CardParameters {
  public:
    CardParameters(platform::Registry &registry, unsigned card);
    CardParameters(platform::RegistryHive &hive, unsigned card);

    unsigned card() const { return card_; }
    const std::string &key() const { return key_; }

    // The named value of the card's key as a 32-bit number. A missing key or value gives 0;
    // zero and absent are not told apart. The stored type is not checked: a REG_DWORD gives
    // its value; a string (with its terminator) or binary value of at most 4 bytes gives
    // those bytes, little-endian, over a buffer preset to 0; anything longer gives 0.
    uint32_t ReadCardParameter(std::string_view name) const;

    // Stores the value as a REG_DWORD, creating the card's key and any missing levels. A
    // failure is returned for the caller to report.
    platform::Status WriteCardParameter(std::string_view name, uint32_t value);

    // Deletes the named value of the card's key. A value or key that is not there is already
    // deleted; any other failure is returned.
    platform::Status DeleteCardParameter(std::string_view name);

  private:
    std::variant<platform::Registry *, platform::RegistryHive *> store_;
    unsigned card_;
    std::string key_;
};

// True when the service key of KOVA exists.
bool ServiceKeyExists(const platform::Registry &registry);

// Creates the service key; false when that fails. Otherwise writes ErrorControl = 1,
// Start = 2 and Type = 1, in this order, and returns true; the results of the three value
// writes are not checked.
bool RegisterKovaService(platform::Registry &registry);

}  // namespace kova::settings
