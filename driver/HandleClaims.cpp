/*
 * Tracks per handle what it holds, in entries that exist only while they hold something:
 * registering or preparing creates a handle's entry, and the entry goes once its last count and
 * loading bit are cleared, or at once on release.
 */
#include "driver/HandleClaims.h"

#include <algorithm>

namespace kova::driver {

bool HandleClaims::Held::empty() const {
    return loading.none() &&
           std::all_of(registrations.begin(), registrations.end(), [](uint16_t n) { return n == 0; });
}

void HandleClaims::registered(HandleId handle, uint8_t card) {
    ++held_[handle].registrations[card];
}

void HandleClaims::deregistered(HandleId handle, uint8_t card) {
    auto owner = held_.find(handle);
    if (owner == held_.end() || owner->second.registrations[card] == 0) {
        // Handles are numbered in the order they were opened, so the first holder found is
        // the one that has held the card longest.
        owner = std::find_if(held_.begin(), held_.end(),
                             [card](const auto &entry) { return entry.second.registrations[card] > 0; });
    }
    // No handle holds a registration of this card, so there is nothing to take back.
    if (owner == held_.end()) {
        return;
    }
    // Both ways of reaching this point found a count above zero, so the decrement cannot wrap.
    --owner->second.registrations[card];
    if (owner->second.empty()) {
        held_.erase(owner);
    }
}

void HandleClaims::prepared(HandleId handle, uint8_t card) {
    held_[handle].loading.set(card);
}

void HandleClaims::loadCompleted(uint8_t card) {
    for (auto it = held_.begin(); it != held_.end();) {
        it->second.loading.reset(card);
        // Erasing invalidates the iterator, so the loop continues from the one erase returns.
        it = it->second.empty() ? held_.erase(it) : std::next(it);
    }
}

HandleClaims::Held HandleClaims::release(HandleId handle) {
    Held held;
    if (auto it = held_.find(handle); it != held_.end()) {
        held = it->second;
        held_.erase(it);
    }
    return held;
}

const HandleClaims::Held *HandleClaims::find(HandleId handle) const {
    auto it = held_.find(handle);
    return it == held_.end() ? nullptr : &it->second;
}

}  // namespace kova::driver
