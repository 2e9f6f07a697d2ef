#pragma once

#include <cstdint>

#include "lib/CardAccess.h"

namespace kova::vexa {

enum class FlagWait {
    Cleared,   // the firmware wrote 0: its reply is ready
    TimedOut,  // the tick count passed t0 + timeout before a 0 was read
    Failed,    // an access to the flag could not be made (the driver went away)
};

// Raises the mailbox flag and busy-waits until the firmware clears it: notes the tick count
// t0, writes 1 to 0xF000, then reads the flag without pause for as long as no more than
// timeoutMs have passed since t0. The elapsed time is the unsigned 32-bit difference of tick
// counts, so the wait is as long across the tick count's wrap as anywhere else.
FlagWait WaitMailboxFlag(CardAccess &access, uint8_t card, uint32_t timeoutMs);

// The mailbox exchange behind VEXAControl, on a caller's block of at most 4015 bytes.
uint8_t mailboxExchange(uint8_t *block, uint8_t card);

}  // namespace kova::vexa
