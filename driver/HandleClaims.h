#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>

#include "common/protocol/DriverRequests.h"

namespace kova::driver {

// Identifies one open handle of the device for as long as the driver runs.
using HandleId = uint64_t;

// What each open handle of the device holds: how many registrations of each card it made and
// which cards it prepared for loading. The card table keeps the system-wide counts; this
// keeps who they belong to, so that everything a handle holds is given back when the handle
// is closed, also when its process died without deregistering.
//
// The sum over all handles of a card's registrations always equals the card's registration
// count: a deregistration is taken from the caller's own registrations, or, when it holds
// none (a tool releasing a registration someone else left behind), from the handle that has
// held one longest.
class HandleClaims {
public:
    struct Held {
        std::array<uint16_t, protocol::kMaxCards> registrations{};
        std::bitset<protocol::kMaxCards> loading;
        bool empty() const;
    };

    void registered(HandleId handle, uint8_t card);
    void deregistered(HandleId handle, uint8_t card);
    void prepared(HandleId handle, uint8_t card);
    // Load complete ends the loading stage whoever prepared it.
    void loadCompleted(uint8_t card);

    // Removes the handle and returns what it held.
    Held release(HandleId handle);

    const Held *find(HandleId handle) const;

private:
    std::map<HandleId, Held> held_;
};

}  // namespace kova::driver
