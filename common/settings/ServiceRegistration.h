#pragma once

#include "common/ui/UiPort.h"
#include "platform/Registry.h"

// The registration of the driver service that both configurator editions run once at
// start-up, after the main window exists and before any card is examined.
namespace kova::settings {

inline constexpr const char *kServiceRegisteredCaption = "KOVA Service Registered";
inline constexpr const char *kServiceRegisteredText =
    "The registry has been updated to include the KOVA device driver.  Restart the system "
    "after configuring your card(s) for these changes to take effect.";
inline constexpr const char *kServiceFailedCaption = "Fatal Error (Registry)";
inline constexpr const char *kServiceFailedText =
    "A fatal error occurred while attempting to create the required keys in the registry for "
    "the KOVA service.";

enum class ServiceRegistration { AlreadyRegistered, Registered, Failed };

// Nothing happens when the service key exists. Otherwise the service is registered and the
// outcome is shown: "KOVA Service Registered" (information icon, OK) or "Fatal Error
// (Registry)" (stop icon, OK). Start-up continues in every case.
ServiceRegistration registerServiceAtStartup(platform::Registry &registry, ui::UiPort &ui);

}  // namespace kova::settings
