#pragma once

#include <cstddef>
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

// The mailbox exchange behind VEXAControl and VEXAControlSized, on a caller's block of
// blockSize bytes (more than 4015 counts as 4015). Reads and writes nothing outside the block:
// a null block or one shorter than the header gives VEXA_RC_NO_BLOCK and nothing happens; a
// length above what the block holds gives VEXA_RC_TOO_LONG; a reply longer than the block's
// data area is cut at the block's end and gives VEXA_RC_REPLY_TRUNCATED.
uint8_t mailboxExchange(uint8_t *block, std::size_t blockSize, uint8_t card);

}  // namespace kova::vexa
