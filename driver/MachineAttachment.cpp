// The driver's view of the machine behind the hardware bus: noticing that it went away, and
// taking up the cards again on the machine that serves next.

#include "driver/Driver.h"

namespace kova::driver {

platform::Status Driver::checkMachine() {
    auto attachment = bus_.attachment();
    if (!attachment) {
        if (!lossLogged_) {
            StartUpLog("The hardware bus was lost (" + attachment.error().message +
                       "). Every card access fails until the machine is back.");
            lossLogged_ = true;
        }
        return attachment.error();
    }
    if (*attachment == attachment_) {
        if (machineUnusable_) {
            return platform::Error{platform::winerror::kDeviceNotConnected,
                                   "the cards' resources could not be reserved on this machine"};
        }
        return {};
    }
    // A new machine: nothing mapped on the old one is valid, and the claims went with it.
    for (CardEntry &entry : table_.cards) {
        entry.cardmem.unmap();
        entry.portmemRegisters.unmap();
        entry.stop_start_t440_register.unmap();
        entry.last_winnum = kUnknownPage;
    }
    attachment_ = *attachment;
    lossLogged_ = false;
    // A machine on which the cards cannot be reserved stays unusable until the next one.
    machineUnusable_ = !ReserveResources();
    if (machineUnusable_) {
        StartUpLog("The hardware bus is back, but the cards' resources could not be reserved on it.");
        return platform::Error{platform::winerror::kDeviceNotConnected,
                               "the cards' resources could not be reserved on this machine"};
    }
    std::string unmapped;
    for (uint8_t card = 0; card < protocol::kMaxCards; ++card) {
        const CardEntry &entry = table_.cards[card];
        if ((entry.cardinstances > 0 || entry.blockregistration) && !MapMemory(card)) {
            unmapped += ' ';  // two appends: GCC 12 -O3 misreads " " + a temporary (-Wrestrict)
            unmapped += std::to_string(card);
        }
    }
    StartUpLog("The hardware bus is back; the cards' resources were reserved again." +
               (unmapped.empty() ? std::string() : " Cards in use that could not be mapped:" + unmapped + "."));
    return {};
}

}  // namespace kova::driver
