// The mailbox exchange, VEXAControl.

#include <sched.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <vector>

#include "common/protocol/CommandBlock.h"
#include "common/protocol/Commands.h"
#include "lib/Format.h"
#include "lib/Guard.h"
#include "lib/Library.h"
#include "lib/Mailbox.h"
#include "lib/Trace.h"
#include "lib/include/vexa32mc.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"

namespace kova::vexa {

using namespace protocol;
using platform::WaitResult;

namespace {

// How long the mailbox flag is read without pause before the caller starts giving up its
// processor between looks.
constexpr auto kFlagPollKeepsProcessor = std::chrono::microseconds(3);

constexpr const char *kKovaLabel = "   KOVA Return Code:";
constexpr const char *kVexaLabel = "   VEXA Return Code:";

uint16_t lengthOf(const uint8_t *block) {
    return static_cast<uint16_t>(block[blockpos::kLength] | (block[blockpos::kLength + 1] << 8));
}

void traceCommand(const uint8_t *block, uint8_t card) {
    const uint8_t code = block[blockpos::kCommand];
    auto name = commandName(code);
    if (!name) {
        TraceLine(kUnknownCommandText);  // the status line keeps its text
        return;
    }
    const std::string line =
        format("Card%2d  0x%02x %.*s", static_cast<int>(card), static_cast<unsigned>(code),
               static_cast<int>(name->size()), name->data());
    TraceStatus(line);
    TraceLine(line);
}

// The result line, from the block as it now stands.
void traceResult(const char *label, const uint8_t *block) {
    const unsigned code = block[blockpos::kReturnCode];
    if (lengthOf(block) != 0) {
        TraceLine(format("%s 0x%02x  Data[0] = 0x%02x", label, code,
                         static_cast<unsigned>(block[blockpos::kData])));
    } else {
        TraceLine(format("%s 0x%02x", label, code));
    }
}

uint8_t finish(uint8_t *block, uint8_t code, const char *label) {
    block[blockpos::kReturnCode] = code;
    traceResult(label, block);
    return code;
}

}  // namespace

FlagWait WaitMailboxFlag(CardAccess &access, uint8_t card, uint32_t timeoutMs) {
    platform::Clock &clock = platform::clock();
    const uint32_t t0 = clock.tickCount();
    if (!access.writeByte(card, kMailboxFlagOffset, 1)) {
        return FlagWait::Failed;
    }
    // The card's processor answers most commands within microseconds, so the flag is read
    // without pause at first; after that the caller gives up its processor between looks,
    // since on a busy machine the card's processor (the simulated machine, kovad) may be
    // waiting for it.
    const auto keepProcessorUntil = std::chrono::steady_clock::now() + kFlagPollKeepsProcessor;
    while (static_cast<uint32_t>(clock.tickCount() - t0) <= timeoutMs) {
        auto flag = access.readByte(card, kMailboxFlagOffset);
        if (!flag) {
            return FlagWait::Failed;
        }
        if (*flag == 0) {
            return FlagWait::Cleared;
        }
        if (std::chrono::steady_clock::now() >= keepProcessorUntil) {
            sched_yield();
        }
    }
    return FlagWait::TimedOut;
}

uint8_t mailboxExchange(uint8_t *block, std::size_t blockSize, uint8_t card) {
    Library &lib = library();
    if (platform::debugOutputWanted()) {
        platform::debugOutput(format("VEXAControl(): cardnumber : %d\n", static_cast<int>(card)));
    }
    if (block == nullptr || blockSize < kBlockHeaderSize) {
        // Nothing to trace or to send: there is no header to read or to write into.
        platform::debugOutput(format("VEXAControl(): no command block (%zu bytes)\n", blockSize));
        return VEXA_RC_NO_BLOCK;
    }
    blockSize = std::min(blockSize, kMaxBlockSize);
    const std::size_t dataRoom = blockSize - kBlockHeaderSize;
    traceCommand(block, card);
    CountControlCall();

    if (lib.controlMutex.wait(lib.timeoutMs) != WaitResult::Acquired) {
        // Another exchange holds the mailbox: the card is not touched.
        return finish(block, VEXA_RC_TIMEOUT, kKovaLabel);
    }
    MutexRelease release(lib.controlMutex);

    // A length above 4000, or above what the caller's block holds, is not sent.
    const uint16_t length = lengthOf(block);
    if (length > dataRoom) {
        return finish(block, VEXA_RC_TOO_LONG, kVexaLabel);
    }
    CardAccess &access = *lib.access;
    if (!access.writeBlock(card, kMailboxBlockOffset, {block, kBlockHeaderSize + length})) {
        return finish(block, VEXA_RC_TIMEOUT, kKovaLabel);
    }

    switch (WaitMailboxFlag(access, card, lib.timeoutMs)) {
        case FlagWait::Cleared:
            break;
        case FlagWait::TimedOut:
            // The box is part of the trace: only a process that registered one sees it.
            if (traceRegistered()) {
                showTimeoutBox("VEXA Hardware Timeout Error",
                               format("Card %u is not responding!  This may cause instability in "
                                      "calling applications.",
                                      static_cast<unsigned>(card)));
            }
            return finish(block, VEXA_RC_TIMEOUT, kKovaLabel);
        case FlagWait::Failed:
            return finish(block, VEXA_RC_TIMEOUT, kKovaLabel);
    }

    // The reply is read aside and copied into the caller's block only when it is whole: a
    // failed read or a reply longer than the data area leaves the caller's block as it was
    // but for return_code.
    std::array<uint8_t, kBlockHeaderSize> header{};
    if (!access.readBlock(card, kMailboxBlockOffset, header)) {
        return finish(block, VEXA_RC_TIMEOUT, kKovaLabel);
    }
    const uint16_t replyLength = static_cast<uint16_t>(header[1] | (header[2] << 8));
    if (replyLength > kMaxBlockData) {
        platform::debugOutput(format("VEXAControl(): card %d replied with length %u, above %zu\n",
                                     static_cast<int>(card), static_cast<unsigned>(replyLength),
                                     kMaxBlockData));
        return finish(block, VEXA_RC_TOO_LONG, kVexaLabel);
    }
    std::vector<uint8_t> data(replyLength);
    if (!access.readBlock(card, kMailboxDataOffset, data)) {
        return finish(block, VEXA_RC_TIMEOUT, kKovaLabel);
    }
    // Never past the caller's block: a reply longer than its data area is cut there. The
    // header keeps the firmware's return code and full length, and the result says the reply
    // was cut.
    const std::size_t copied = std::min<std::size_t>(replyLength, dataRoom);
    std::copy(header.begin(), header.end(), block);
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(copied),
              block + kBlockHeaderSize);
    // The result line's Data[0] is only shown from a byte the caller's block holds.
    if (copied == 0 && replyLength != 0) {
        TraceLine(format("%s 0x%02x", kKovaLabel, static_cast<unsigned>(header[3])));
    } else {
        traceResult(kKovaLabel, block);
    }
    if (copied < replyLength) {
        platform::debugOutput(format("VEXAControl(): card %d replied %u bytes, %zu fit the block\n",
                                     static_cast<int>(card), static_cast<unsigned>(replyLength),
                                     copied));
        return VEXA_RC_REPLY_TRUNCATED;
    }
    return block[blockpos::kReturnCode];
}

}  // namespace kova::vexa

extern "C" VEXA_API uint8_t VEXAControl(void *block, int card) {
    return kova::vexa::guarded<uint8_t>(VEXA_RC_TIMEOUT, [&] {
        return kova::vexa::mailboxExchange(static_cast<uint8_t *>(block),
                                           kova::protocol::kMaxBlockSize,
                                           static_cast<uint8_t>(card & 0xFF));
    });
}

extern "C" VEXA_API uint8_t VEXAControlSized(void *block, size_t block_size, int card) {
    return kova::vexa::guarded<uint8_t>(VEXA_RC_TIMEOUT, [&] {
        return kova::vexa::mailboxExchange(static_cast<uint8_t *>(block), block_size,
                                           static_cast<uint8_t>(card & 0xFF));
    });
}
