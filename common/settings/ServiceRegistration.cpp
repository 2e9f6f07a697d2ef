/*
 * Registers the driver service if its key is missing and tells the user the outcome.
 */
#include "common/settings/ServiceRegistration.h"

#include "common/settings/CardParameters.h"

namespace kova::settings {

ServiceRegistration registerServiceAtStartup(platform::Registry &registry, ui::UiPort &ui) {
    if (ServiceKeyExists(registry)) {
        // Returning without a message keeps later starts quiet, once the key exists.
        return ServiceRegistration::AlreadyRegistered;
    }
    if (RegisterKovaService(registry)) {
        ui.messageBox(kServiceRegisteredCaption, kServiceRegisteredText, ui::Buttons::Ok,
                      ui::Icon::Information);
        return ServiceRegistration::Registered;
    }
    // The failure is reported through the return value as well, leaving the caller to decide how
    // to go on.
    ui.messageBox(kServiceFailedCaption, kServiceFailedText, ui::Buttons::Ok, ui::Icon::Stop);
    return ServiceRegistration::Failed;
}

}  // namespace kova::settings
