// The helper driver loader over the service manager.
#include "tools/trevan/DriverLoader.h"

namespace kova::trevan {

namespace winerror = platform::winerror;

namespace {

constexpr uint32_t kServiceMarkedForDelete = 1072;
constexpr uint32_t kServiceNotActive = 1062;

}  // namespace

NtDriverLoader::NtDriverLoader(platform::Registry registry) : registry_(std::move(registry)) {
    openAtConstruction();
}

// A services key that does not exist yet still counts as open. After any other error manager_
// stays empty, and Install, Remove, Start and Stop return false.
bool NtDriverLoader::OpenManager() {
    // The manager is the services key of the registry: it opens when the hive can be read.
    if (platform::Status reachable = registry_.openKey("");
        !reachable && reachable.error().code != winerror::kFileNotFound) {
        return false;
    }
    manager_.emplace(registry_);
    return true;
}

// Resetting an empty manager does nothing, so the destructor may follow an explicit close.
void NtDriverLoader::CloseManager() {
    manager_.reset();
}

void NtDriverLoader::SetNames(const std::string &driverName, const std::string &secondName,
                              const std::optional<std::string> &imagePath) {
    DriverLoader::SetNames(driverName, secondName, imagePath);
    // Tests whether a path was given, not whether it has text: an empty string stays empty.
    // Without one, "Conf440" gives "/SystemRoot/System32/drivers/Conf440.SYS".
    if (!imagePath) {
        // "\SystemRoot\System32\drivers\NAME.SYS" with this system's separator.
        imagePath_ = "/SystemRoot/System32/drivers/" + driverName + ".SYS";
    }
}

bool NtDriverLoader::Install() {
    if (!manager_) {
        return false;
    }
    platform::ServiceConfig config;
    config.type = 1;
    config.start = 2;
    config.errorControl = 1;
    config.imagePath = imagePath_;
    return manager_->install(driverName_, config).ok();
}

bool NtDriverLoader::Remove() {
    if (!manager_) {
        return false;
    }
    const platform::Status removed = manager_->remove(driverName_);
    // A service already marked for deletion counts as removed, since its deletion is pending.
    return removed.ok() || removed.error().code == kServiceMarkedForDelete;
}

bool NtDriverLoader::Start() {
    // The manager test comes first so that an empty optional is not dereferenced.
    return manager_ && manager_->start(driverName_).ok();
}

bool NtDriverLoader::Stop() {
    if (!manager_) {
        return false;
    }
    const platform::Status stopped = manager_->stop(driverName_);
    // A service that was not running counts as stopped, because the wanted state already holds.
    return stopped.ok() || stopped.error().code == kServiceNotActive;
}

}  // namespace kova::trevan
