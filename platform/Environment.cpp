/*
 * Looks up settings in the process environment afresh on each call and caches nothing, so a
 * changed variable shows at the next call.
 */
#include "platform/Environment.h"

#include <cstdlib>

namespace kova::platform::env {

std::optional<std::string> get(const char *name) {
    const char *value = std::getenv(name);
    // Constructing a std::string from a null pointer is undefined, so unset must leave here.
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

std::string busName() {
    auto value = get(kBus);
    return value && !value->empty() ? *value : std::string("sim");
}

namespace {

std::string valueOr(const char *name, const char *fallback) {
    auto value = get(name);
    return value && !value->empty() ? *value : std::string(fallback);
}

}  // namespace

std::string hostRoot() { return valueOr(kHostRoot, "/"); }
std::string groupName() { return valueOr(kGroup, "kova"); }
std::string userName() { return valueOr(kUser, "kova"); }

bool headless() {
    auto value = get(kUi);
    return value && *value == "none";
}

bool deviceRings() {
    auto value = get(kDeviceRing);
    // Set but empty still counts as on: "" differs from "0".
    return !value || *value != "0";
}

}  // namespace kova::platform::env
