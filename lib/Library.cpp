#include "lib/Library.h"

#include <algorithm>
#include <mutex>

#include "hw/Bus.h"
#include "lib/Trace.h"
#include "platform/PlatformId.h"
#include "platform/Profile.h"

namespace kova::vexa {

namespace {

std::mutex loadGuard;
std::unique_ptr<Library> loaded;
LoadOptions options;

// How long one request waits for the driver: the library's time-out, but never so short that
// a time-out of 0 (which makes the mutex waits mere attempts) fails every request.
uint32_t driverReplyTimeoutMs(uint32_t timeoutMs) {
    constexpr uint32_t kShortestReplyTimeoutMs = 1000;
    return std::max(timeoutMs, kShortestReplyTimeoutMs);
}

std::unique_ptr<Library> load() {
    clearTraceState();
    auto lib = std::make_unique<Library>();
    lib->timeoutMs =
        platform::profile::getInt("VEXA", "KOVA_timeout_in_seconds", 10, "kova.ini") * 1000u;
    if (platform::platformId() == platform::kPlatformWin95) {
        BusOpener openBus = options.openBus ? options.openBus : [] { return hw::openBus(); };
        lib->access = std::make_unique<DirectMode>(std::move(openBus));
    } else {
        DriverOpener openDriver = options.openDriver ? options.openDriver : [] {
            return platform::DeviceHandle::open("kova");
        };
        lib->access = std::make_unique<DriverMode>(std::move(openDriver), driverReplyTimeoutMs(lib->timeoutMs));
    }
    return lib;
}

}  // namespace

Library &library() {
    std::lock_guard lock(loadGuard);
    if (!loaded) {
        loaded = load();
    }
    return *loaded;
}

void reloadLibrary(LoadOptions newOptions) {
    std::lock_guard lock(loadGuard);
    loaded.reset();
    options = std::move(newOptions);
}

}  // namespace kova::vexa
