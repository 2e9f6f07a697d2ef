/*
 * Serves the library's card calls inside the calling process, through a memory window mapped for
 * each card and through port accesses on the hardware bus. Registering a card or preparing it for
 * loading reads its settings and maps its window; the last deregistration or the end of loading
 * closes it. The bus is opened when first needed and then kept. Calls that touch the card table or
 * the bus take guard_ first, and the private helpers rely on it being held; the mutex is not
 * recursive, so a helper must not lock it again.
 */
#include "lib/DirectMode.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/protocol/DriverRequests.h"
#include "platform/Profile.h"

namespace kova::vexa {

namespace winerror = platform::winerror;
using protocol::kMaxCards;

namespace {

constexpr const char *kIni = "kova.ini";
constexpr int32_t kDefaultIoPort = 864;  // 0x360

// Card 3 gives "kova3"; the number is promoted to int, so it is written as digits and not as a
// character.
std::string section(uint8_t card) {
    return "kova" + std::to_string(card);
}

}  // namespace

// The mask is built once, so later edits of the ini file do not change it, although readSettings
// does see them. Cards 0 and 2 with a window segment give the mask 5.
DirectMode::DirectMode(BusOpener opener) : opener_(std::move(opener)) {
    for (uint8_t n = 0; n < kMaxCards; ++n) {
        if (platform::profile::getInt(section(n), "window_segment", 0, kIni) != 0) {
            available_ = static_cast<uint16_t>(available_ | (1u << n));
        }
    }
}

// Caller holds guard_. A failed opening is not remembered, so the next call tries again; a bus
// once opened stays owned by bus_, and the returned pointer lives as long as this object.
Result<hw::Bus *> DirectMode::bus() {
    if (!bus_) {
        auto opened = opener_();
        if (!opened) {
            // Without the bus no card answers at all, and the calls' return codes cannot say
            // why; the reason (a missing privilege, most often) is told once.
            if (!busFailureTold_) {
                std::fprintf(stderr, "libvexa32mc: direct mode cannot reach the cards: %s\n",
                             opened.error().message.c_str());
                busFailureTold_ = true;
            }
            return opened.error();
        }
        bus_ = std::move(opened).value();
    }
    return bus_.get();
}

bool DirectMode::readSettings(uint8_t card) {
    Card &entry = cards_[card];
    const std::string name = section(card);
    const uint32_t segment = platform::profile::getInt(name, "window_segment", 0, kIni);
    const uint32_t offset = platform::profile::getInt(name, "window_offset", 0, kIni);
    // The port base is stored before the window is tried, so the card's ports become usable even
    // when the window cannot be mapped.
    entry.portBase = platform::profile::getInt(name, "io_port", kDefaultIoPort, kIni);
    entry.portKnown = true;
    if (segment == 0) {
        closeWindow(entry);
        return false;
    }
    // Real-mode style addressing: segment 0xD000 with offset 0 gives 0xD0000.
    entry.windowBase = segment * 16 + offset;
    auto reached = bus();
    if (!reached) {
        closeWindow(entry);
        return false;
    }
    auto window = (*reached)->map(entry.windowBase, kDirectWindowSize);
    if (!window) {
        closeWindow(entry);
        return false;
    }
    // The size is set only once the mapping is in place, because locate and zeroWindow take a size
    // other than 0 as an open window.
    entry.window = std::move(window).value();
    entry.windowSize = kDirectWindowSize;
    return true;
}

// The port base stays known, so port accesses still work after the window is gone.
void DirectMode::closeWindow(Card &entry) {
    entry.windowSize = 0;
    entry.window.unmap();
}

// Returns 2 for the first user, whose call maps the window, 1 for each further user, and 0 when
// refused.
uint8_t DirectMode::registerCard(uint8_t card) {
    std::lock_guard lock(guard_);
    if (card >= kMaxCards) {
        return 0;
    }
    Card &entry = cards_[card];
    // A card being loaded takes no users, since loadComplete would close the window under them.
    if (entry.loading) {
        return 0;
    }
    if (entry.registrations > 0) {
        ++entry.registrations;
        return 1;
    }
    if (!readSettings(card)) {
        return 0;
    }
    entry.registrations = 1;
    return 2;
}

// Returns 1 while other users remain and 2 when the last one leaves and the window closes. Three
// registrations are thus undone with 1, 1, 2; a fourth call gives 0, which also keeps the unsigned
// count from wrapping.
uint8_t DirectMode::deregisterCard(uint8_t card) {
    std::lock_guard lock(guard_);
    if (card >= kMaxCards || cards_[card].registrations == 0) {
        return 0;
    }
    Card &entry = cards_[card];
    if (--entry.registrations == 0) {
        closeWindow(entry);
        return 2;
    }
    return 1;
}

// Returns 2 when the card is ready for loading, 1 when it has registered users and so must not be
// stopped, 3 when its window could not be set up, and 0 for a bad number or a card already being
// loaded.
uint8_t DirectMode::prepareForLoading(uint8_t card) {
    std::lock_guard lock(guard_);
    if (card >= kMaxCards) {
        return 0;
    }
    Card &entry = cards_[card];
    if (entry.loading) {
        return 0;
    }
    if (entry.registrations > 0) {
        return 1;
    }
    if (!readSettings(card)) {
        return 3;
    }
    // From here registerCard refuses the card until loadComplete. The bus can be dereferenced
    // below without a check, because readSettings succeeds only after opening it and bus_ is not
    // released afterwards.
    entry.loading = 1;
    // As the driver does: port offset 3 is the run register of a T310E, and 0 holds its
    // processor while it is loaded.
    (*bus())->portWrite(static_cast<uint16_t>(entry.portBase + 3), 0);
    return 2;
}

uint8_t DirectMode::loadComplete(uint8_t card) {
    std::lock_guard lock(guard_);
    if (card >= kMaxCards || !cards_[card].loading) {
        return 0;
    }
    Card &entry = cards_[card];
    // Loading leaves no registration behind, so the card must be registered before its memory can
    // be reached again.
    closeWindow(entry);
    entry.loading = 0;
    return 2;
}

// Caller holds guard_. Offset 0xF010 becomes 0x1010, or 4112, so a 4000-byte access there ends at
// 8112 and still fits the 8192-byte window.
Result<uint32_t> DirectMode::locate(uint8_t card, uint32_t offset, size_t count) {
    if (card >= kMaxCards) {
        return Error{winerror::kInvalidParameter, "card number out of range"};
    }
    const Card &entry = cards_[card];
    if (entry.windowSize == 0 || !entry.window.valid()) {
        return Error{winerror::kNotReady, "the card has no window: it is not registered"};
    }
    const uint32_t at = windowOffset(offset);
    // Only the start is reduced to the window; the access is not wrapped around its end. Four
    // bytes at 8190 would reach 8194 and are refused.
    if (at + count > entry.windowSize) {
        return Error{winerror::kInvalidParameter, "the access would leave the window"};
    }
    return at;
}

Result<uint8_t> DirectMode::readByte(uint8_t card, uint32_t offset) {
    std::lock_guard lock(guard_);
    auto at = locate(card, offset, 1);
    if (!at) {
        return at.error();
    }
    return cards_[card].window.read8(*at);
}

Status DirectMode::writeByte(uint8_t card, uint32_t offset, uint8_t value) {
    std::lock_guard lock(guard_);
    auto at = locate(card, offset, 1);
    if (!at) {
        return at.error();
    }
    return cards_[card].window.write8(*at, value);
}

// The lock is held for the whole block, so no other thread's access through this object falls
// between its bytes.
Status DirectMode::writeBlock(uint8_t card, uint32_t offset, std::span<const uint8_t> bytes) {
    std::lock_guard lock(guard_);
    auto at = locate(card, offset, bytes.size());
    if (!at) {
        return at.error();
    }
    return cards_[card].window.writeBytes(*at, bytes);
}

Status DirectMode::readBlock(uint8_t card, uint32_t offset, std::span<uint8_t> out) {
    std::lock_guard lock(guard_);
    auto at = locate(card, offset, out.size());
    if (!at) {
        return at.error();
    }
    return cards_[card].window.readBytes(*at, out);
}

// Caller holds guard_. With the default base 864, offset 3 gives port 867, or 0x363.
Result<uint16_t> DirectMode::port(uint8_t card, uint16_t portOffset) {
    if (card >= kMaxCards) {
        return Error{winerror::kInvalidParameter, "card number out of range"};
    }
    if (!cards_[card].portKnown) {
        // The port base is read with the card's settings; before that no port is known, and
        // guessing one would touch whatever device sits there.
        return Error{winerror::kNotReady,
                     "the card's ports are not known: it was never registered"};
    }
    // Computed in 16 bits, as the port instructions take it.
    return static_cast<uint16_t>(cards_[card].portBase + portOffset);
}

Result<uint8_t> DirectMode::readPort(uint8_t card, uint16_t portOffset) {
    std::lock_guard lock(guard_);
    auto at = port(card, portOffset);
    if (!at) {
        return at.error();
    }
    // The bus may still be closed here: the port base becomes known even if opening the bus failed
    // during registration, so this call may be the one that opens it.
    auto reached = bus();
    if (!reached) {
        return reached.error();
    }
    return (*reached)->portRead(*at);
}

Status DirectMode::writePort(uint8_t card, uint16_t portOffset, uint8_t value) {
    std::lock_guard lock(guard_);
    auto at = port(card, portOffset);
    if (!at) {
        return at.error();
    }
    auto reached = bus();
    if (!reached) {
        return reached.error();
    }
    return (*reached)->portWrite(*at, value);
}

Status DirectMode::zeroWindow(uint8_t card) {
    std::lock_guard lock(guard_);
    if (card >= kMaxCards || cards_[card].windowSize == 0) {
        return {};  // window size 0: nothing to clear
    }
    // Clears only the page the card shows at the moment, since no page is selected here.
    Card &entry = cards_[card];
    std::vector<uint8_t> zeros(entry.windowSize, 0);
    return entry.window.writeBytes(0, zeros);
}

// The high half holds the cards found in the ini file, the low half those registered in this
// process. With cards 0 and 1 available and only card 1 registered the word is 0x00030002. A card
// that is merely being loaded does not count as registered.
Result<uint32_t> DirectMode::getCards() {
    std::lock_guard lock(guard_);
    uint32_t word = static_cast<uint32_t>(available_) << 16;
    for (unsigned n = 0; n < kMaxCards; ++n) {
        if (cards_[n].registrations > 0) {
            word |= 1u << n;
        }
    }
    return word;
}

// There is no T440 in direct mode: the request would go to a driver handle that was never
// opened.
Status DirectMode::startT440(uint8_t) {
    return Error{winerror::kInvalidHandle, "no driver in direct mode"};
}

Status DirectMode::stopT440(uint8_t) {
    return Error{winerror::kInvalidHandle, "no driver in direct mode"};
}

}  // namespace kova::vexa
