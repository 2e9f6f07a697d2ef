/*
 * Picks the bus backend by its configured name; an empty name counts as sim, and an unknown one is
 * an error, not a fallback.
 */
#include "hw/Bus.h"
#include "hw/SimClientBus.h"
#include "hw/host/HostBus.h"
#include "platform/Environment.h"
#include "platform/Paths.h"

namespace kova::hw {

Result<std::unique_ptr<Bus>> openBus() {
    std::string name = platform::env::busName();
    if (name.empty() || name == "sim") {
        return connectSimBus(platform::paths::machineDir());
    }
    if (name == "host") {
        return openHostBus(HostTree::fromEnvironment(), platform::paths::runDir());
    }
    return Error{platform::winerror::kInvalidParameter,
                 "unknown hardware bus \"" + name + "\" in KOVA_BUS (use sim or host)"};
}

// The host tree is looked at only when the name is host.
bool busKeepsNeedingRawIo() {
    return platform::env::busName() == "host" && hostBusUsesIoperm(HostTree::fromEnvironment());
}

}  // namespace kova::hw
