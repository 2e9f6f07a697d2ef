// The driver's request table: one line per device-control request, with the buffer lengths
// it needs and its handler.

#include <algorithm>
#include <array>

#include "driver/Driver.h"

namespace kova::driver {

using platform::DeviceReply;
using platform::DeviceRequest;
namespace winerror = platform::winerror;
using namespace protocol;

namespace {

DeviceReply failure(uint32_t status) {
    DeviceReply reply;
    reply.status = status;
    return reply;
}

// The request buffer handed back as the answer: the first `length` bytes of what was sent
// (the driver answers in the caller's buffer).
DeviceReply answer(std::span<const uint8_t> bytes) {
    DeviceReply reply;
    reply.output.assign(bytes.begin(), bytes.end());
    reply.bytesReturned = static_cast<uint32_t>(bytes.size());
    return reply;
}

constexpr uint32_t kIsaMemoryEnd = 0x10000;
constexpr uint32_t kPageRegisterPort = 2;  // port offset of an ISA card's page register

}  // namespace

class RequestHandlers {
public:
    using Handler = DeviceReply (*)(Driver &, HandleId, const DeviceRequest &);

    struct Line {
        uint32_t code;
        uint32_t inLength;   // bytes the request must carry
        uint32_t outLength;  // bytes the caller's buffer must hold (the bytes returned)
        bool needsMachine;   // fails while the machine behind the bus is gone
        Handler handler;
    };

    static const Line *find(uint32_t code);

private:
    // The entry whose mappings serve a card: itself, or for a repeated T440 entry the entry it
    // repeats.
    static CardEntry &serving(Driver &d, uint8_t card) {
        CardEntry &entry = d.table_.cards[card];
        return entry.repeats >= 0 ? d.table_.cards[static_cast<size_t>(entry.repeats)] : entry;
    }

    // Where a memory request of `count` bytes at `offset` lands, after checking the card is
    // mapped and the range is one it can serve. ISA cards get their page selected.
    static platform::Result<uint32_t> locate(Driver &d, uint8_t card, uint32_t offset, uint32_t count) {
        if (card >= kMaxCards) {
            return platform::Error{winerror::kInvalidParameter, "card number out of range"};
        }
        CardEntry &entry = d.table_.cards[card];
        if (entry.isIsa()) {
            const uint32_t ws = entry.reserve_window_size;
            if (!entry.cardmem.valid() || ws == 0) {
                return platform::Error{winerror::kNotReady, "card memory is not mapped"};
            }
            if (offset >= kIsaMemoryEnd || offset % ws + uint64_t{count} > ws) {
                return platform::Error{winerror::kInvalidParameter, "range crosses the window"};
            }
            return d.MapSetZ80Window(offset, card);
        }
        const CardEntry &memory = serving(d, card);
        if (!memory.t440Initialised() || !memory.cardmem.valid()) {
            return platform::Error{winerror::kNotReady, "card memory is not mapped"};
        }
        if (uint64_t{offset} + count > kT440MemoryLength) {
            return platform::Error{winerror::kInvalidParameter, "offset outside the CPU's memory"};
        }
        return offset;
    }

    static const hw::Mapping &memoryOf(Driver &d, uint8_t card) { return serving(d, card).cardmem; }

    static DeviceReply readByte(Driver &d, HandleId, const DeviceRequest &request) {
        ByteRequest r = *ByteRequest::decode(request.input);
        auto at = locate(d, r.card, r.offset, 1);
        if (!at) {
            return failure(at.error().code);
        }
        auto value = memoryOf(d, r.card).read8(*at);
        if (!value) {
            return failure(winerror::kGenFailure);
        }
        r.value = *value;
        return answer(r.encode());
    }

    static DeviceReply writeByte(Driver &d, HandleId, const DeviceRequest &request) {
        ByteRequest r = *ByteRequest::decode(request.input);
        auto at = locate(d, r.card, r.offset, 1);
        if (!at) {
            return failure(at.error().code);
        }
        if (!memoryOf(d, r.card).write8(*at, r.value)) {
            return failure(winerror::kGenFailure);
        }
        return answer(r.encode());
    }

    // The port a port request names, for an ISA card whose ports are known.
    static platform::Result<uint16_t> portOf(Driver &d, const ByteRequest &r) {
        if (r.card >= kMaxCards) {
            return platform::Error{winerror::kInvalidParameter, "card number out of range"};
        }
        const CardEntry &entry = d.table_.cards[r.card];
        if (entry.portmem == 0) {
            return platform::Error{winerror::kNotReady, "card ports are not known yet"};
        }
        // Only the card's own ports: an offset beyond them would reach another card's ports,
        // or any port of the machine.
        if (r.offset >= kIsaPortCount) {
            return platform::Error{winerror::kInvalidParameter, "port offset outside the card's ports"};
        }
        uint64_t port = uint64_t{entry.portmem} + r.offset;
        if (port > 0xFFFF) {
            return platform::Error{winerror::kInvalidParameter, "port outside the I/O space"};
        }
        return static_cast<uint16_t>(port);
    }

    static DeviceReply readPort(Driver &d, HandleId, const DeviceRequest &request) {
        ByteRequest r = *ByteRequest::decode(request.input);
        if (r.card < kMaxCards && !d.table_.cards[r.card].isIsa()) {
            return answer(r.encode());  // a T440 has no ports: the value comes back as sent
        }
        auto port = portOf(d, r);
        if (!port) {
            return failure(port.error().code);
        }
        auto value = d.bus_.portRead(*port);
        if (!value) {
            return failure(winerror::kGenFailure);
        }
        r.value = *value;
        return answer(r.encode());
    }

    static DeviceReply writePort(Driver &d, HandleId, const DeviceRequest &request) {
        ByteRequest r = *ByteRequest::decode(request.input);
        if (r.card < kMaxCards && !d.table_.cards[r.card].isIsa()) {
            return answer(r.encode());
        }
        auto port = portOf(d, r);
        if (!port) {
            return failure(port.error().code);
        }
        if (!d.bus_.portWrite(*port, r.value)) {
            return failure(winerror::kGenFailure);
        }
        if (r.offset == kPageRegisterPort) {
            // The caller selected a page itself: the window now shows that page to offsets
            // below the window size, as the loaders and the debugger expect, until the driver
            // selects a page of its own for a higher offset.
            d.table_.cards[r.card].last_winnum = 0;
        }
        return answer(r.encode());
    }

    static DeviceReply readBlock(Driver &d, HandleId, const DeviceRequest &request) {
        BlockRequest r = *BlockRequest::decode(request.input);
        auto at = locate(d, r.card, r.offset, r.count);
        if (!at) {
            return failure(at.error().code);
        }
        DeviceReply reply = answer(r.encode());
        reply.bulk.resize(r.count);
        if (!memoryOf(d, r.card).readBytes(*at, reply.bulk)) {
            return failure(winerror::kGenFailure);
        }
        return reply;
    }

    static DeviceReply writeBlock(Driver &d, HandleId, const DeviceRequest &request) {
        BlockRequest r = *BlockRequest::decode(request.input);
        if (request.bulk.size() != r.count) {
            return failure(winerror::kInvalidParameter);  // the data must be exactly count bytes
        }
        auto at = locate(d, r.card, r.offset, r.count);
        if (!at) {
            return failure(at.error().code);
        }
        if (!memoryOf(d, r.card).writeBytes(*at, request.bulk)) {
            return failure(winerror::kGenFailure);
        }
        return answer(r.encode());
    }

    static DeviceReply getCards(Driver &d, HandleId, const DeviceRequest &) {
        uint32_t word = static_cast<uint32_t>(d.table_.available_cards) << 16;
        for (unsigned n = 0; n < kMaxCards; ++n) {
            if (d.table_.cards[n].cardinstances > 0) {
                word |= 1u << n;
            }
        }
        std::array<uint8_t, kCardsReplySize> bytes{};
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<uint8_t>(word >> (8 * i));
        }
        return answer(bytes);
    }

    static DeviceReply registerCard(Driver &d, HandleId handle, const DeviceRequest &request) {
        CardRequest r = *CardRequest::decode(request.input);
        r.result = kRegisterRefused;
        if (r.card < kMaxCards) {
            CardEntry &entry = d.table_.cards[r.card];
            if (entry.blockregistration) {
                r.result = kRegisterRefused;
            } else if (entry.cardinstances > 0) {
                ++entry.cardinstances;
                d.claims_.registered(handle, r.card);
                r.result = kRegisterFurtherUser;
            } else if (d.MapMemory(r.card)) {
                entry.cardinstances = 1;
                d.claims_.registered(handle, r.card);
                r.result = kRegisterFirstUser;
            }
        }
        return answer(r.encode());
    }

    static DeviceReply deregisterCard(Driver &d, HandleId handle, const DeviceRequest &request) {
        CardRequest r = *CardRequest::decode(request.input);
        r.result = kDeregisterRefused;
        if (r.card < kMaxCards && d.table_.cards[r.card].cardinstances > 0) {
            d.claims_.deregistered(handle, r.card);
            d.releaseRegistration(r.card);
            r.result = d.table_.cards[r.card].cardinstances == 0 ? kDeregisterLastUser
                                                                 : kDeregisterUsersRemain;
        }
        return answer(r.encode());
    }

    static DeviceReply prepareForLoading(Driver &d, HandleId handle, const DeviceRequest &request) {
        CardRequest r = *CardRequest::decode(request.input);
        r.result = kPrepareRefused;
        if (r.card < kMaxCards && !d.table_.cards[r.card].blockregistration) {
            CardEntry &entry = d.table_.cards[r.card];
            if (entry.cardinstances > 0) {
                r.result = kPrepareCardInUse;
            } else if (!d.MapMemory(r.card)) {
                r.result = kPrepareMappingFailed;
            } else {
                entry.blockregistration = 1;
                d.claims_.prepared(handle, r.card);
                r.result = kPreparePrepared;
                if (entry.isIsa()) {
                    // On a T310E port 3 is the processor's run register: the write holds it.
                    (void)d.bus_.portWrite(static_cast<uint16_t>(entry.portmem + 3), 0);
                }
            }
        }
        return answer(r.encode());
    }

    static DeviceReply loadComplete(Driver &d, HandleId, const DeviceRequest &request) {
        CardRequest r = *CardRequest::decode(request.input);
        r.result = kLoadCompleteRefused;
        if (r.card < kMaxCards && d.table_.cards[r.card].blockregistration) {
            d.endLoading(r.card);
            r.result = kLoadCompleteEnded;
        }
        return answer(r.encode());
    }

    static DeviceReply zeroWindow(Driver &d, HandleId, const DeviceRequest &request) {
        CardRequest r = *CardRequest::decode(request.input);
        if (r.card >= kMaxCards) {
            return failure(winerror::kInvalidParameter);
        }
        CardEntry &entry = d.table_.cards[r.card];
        if (entry.isIsa()) {
            const uint32_t ws = entry.reserve_window_size;
            if (!entry.cardmem.valid() || ws == 0 || entry.cardmem.length() < ws) {
                return failure(winerror::kNotReady);
            }
            // Every page of the card's 64 KB, each zeroed from the start of the window with
            // aligned 32-bit writes. The page register is written for every page whatever the
            // driver remembers: a caller may have selected a page itself, and a page left out
            // here would keep its bytes.
            for (uint32_t page = 0; page < (kIsaMemoryEnd + ws - 1) / ws; ++page) {
                entry.last_winnum = kUnknownPage;
                if (!d.MapSetZ80Window(page * ws, r.card)) {
                    return failure(winerror::kGenFailure);
                }
                for (uint32_t at = 0; at + 4 <= ws; at += 4) {
                    if (!entry.cardmem.write32(at, 0)) {
                        return failure(winerror::kGenFailure);
                    }
                }
            }
        } else if (serving(d, r.card).t440Initialised()) {
            const hw::Mapping &memory = serving(d, r.card).cardmem;
            for (uint32_t at = 0; at < kT440MemoryLength; ++at) {
                if (!memory.write8(at, 0)) {
                    return failure(winerror::kGenFailure);
                }
            }
        }
        // The request's own two bytes, the result byte left as sent.
        return answer(std::span<const uint8_t>(request.input).first(CardRequest::kSize));
    }

    static DeviceReply startStop(Driver &d, const DeviceRequest &request, uint8_t run) {
        ByteRequest r = *ByteRequest::decode(request.input);
        if (r.card >= kMaxCards) {
            return failure(winerror::kInvalidParameter);
        }
        if (!d.table_.cards[r.card].isIsa()) {
            const CardEntry &entry = serving(d, r.card);
            if (entry.t440Initialised() && !entry.stop_start_t440_register.write8(0, run)) {
                return failure(winerror::kGenFailure);
            }
        }
        return answer(r.encode());
    }
    static DeviceReply startT440(Driver &d, HandleId, const DeviceRequest &r) { return startStop(d, r, 1); }
    static DeviceReply stopT440(Driver &d, HandleId, const DeviceRequest &r) { return startStop(d, r, 0); }

    static DeviceReply null(Driver &, HandleId, const DeviceRequest &request) {
        std::array<uint8_t, 4> bytes{};
        std::copy_n(request.input.begin(), std::min<size_t>(4, request.input.size()), bytes.begin());
        return answer(bytes);
    }

    static const std::array<Line, 15> table;
};

const std::array<RequestHandlers::Line, 15> RequestHandlers::table = {{
    {IOCTL_KOVA_NULL, 0, 4, false, &RequestHandlers::null},
    {IOCTL_KOVA_READ_BYTE, ByteRequest::kSize, ByteRequest::kSize, true, &RequestHandlers::readByte},
    {IOCTL_KOVA_WRITE_BYTE, ByteRequest::kSize, ByteRequest::kSize, true, &RequestHandlers::writeByte},
    {IOCTL_KOVA_READ_PORT, ByteRequest::kSize, ByteRequest::kSize, true, &RequestHandlers::readPort},
    {IOCTL_KOVA_WRITE_PORT, ByteRequest::kSize, ByteRequest::kSize, true, &RequestHandlers::writePort},
    {IOCTL_KOVA_READ_BLOCK, BlockRequest::kSize, BlockRequest::kSize, true, &RequestHandlers::readBlock},
    {IOCTL_KOVA_WRITE_BLOCK, BlockRequest::kSize, BlockRequest::kSize, true, &RequestHandlers::writeBlock},
    {IOCTL_KOVA_GET_CARDS, 0, kCardsReplySize, false, &RequestHandlers::getCards},
    {IOCTL_KOVA_REGISTER_CARD, CardRequest::kSize, CardRequest::kSize, true, &RequestHandlers::registerCard},
    {IOCTL_KOVA_DEREGISTER_CARD, CardRequest::kSize, CardRequest::kSize, false, &RequestHandlers::deregisterCard},
    {IOCTL_KOVA_PREPARE_FOR_LOADING, CardRequest::kSize, CardRequest::kSize, true, &RequestHandlers::prepareForLoading},
    {IOCTL_KOVA_LOAD_COMPLETE, CardRequest::kSize, CardRequest::kSize, false, &RequestHandlers::loadComplete},
    {IOCTL_KOVA_ZERO_WINDOW, CardRequest::kSize, CardRequest::kSize, true, &RequestHandlers::zeroWindow},
    {IOCTL_KOVA_START_T440, ByteRequest::kSize, ByteRequest::kSize, true, &RequestHandlers::startT440},
    {IOCTL_KOVA_STOP_T440, ByteRequest::kSize, ByteRequest::kSize, true, &RequestHandlers::stopT440},
}};

const RequestHandlers::Line *RequestHandlers::find(uint32_t code) {
    for (const Line &line : table) {
        if (line.code == code) {
            return &line;
        }
    }
    return nullptr;
}

DeviceReply Driver::KdvrDispatchIoctl(HandleId handle, const DeviceRequest &request) {
    const RequestHandlers::Line *line = RequestHandlers::find(request.controlCode);
    if (line == nullptr) {
        return failure(winerror::kInvalidFunction);
    }
    // Buffers shorter than the request's layout are refused before anything is touched.
    if (request.input.size() < line->inLength) {
        return failure(winerror::kInvalidParameter);
    }
    if (request.outputLength < line->outLength) {
        return failure(winerror::kInsufficientBuffer);
    }
    // Requests that only read or give back the driver's own state go on while the machine
    // is gone, so that clients can still see and release what they hold.
    if (auto machine = checkMachine(); !machine && line->needsMachine) {
        return failure(machine.error().code);
    }
    return line->handler(*this, handle, request);
}

DeviceReply Driver::KdvrDispatch() { return DeviceReply{}; }

void Driver::KdvrDispatchClose(HandleId handle) {
    const HandleClaims::Held held = claims_.release(handle);
    for (uint8_t card = 0; card < kMaxCards; ++card) {
        for (uint16_t n = held.registrations[card]; n > 0 && table_.cards[card].cardinstances > 0; --n) {
            releaseRegistration(card);
        }
        if (held.loading.test(card) && table_.cards[card].blockregistration) {
            endLoading(card);
        }
    }
}

void Driver::releaseRegistration(uint8_t card) {
    CardEntry &entry = table_.cards[card];
    if (entry.cardinstances > 0 && --entry.cardinstances == 0) {
        UnmapMemory(card);
    }
}

void Driver::endLoading(uint8_t card) {
    UnmapMemory(card);
    table_.cards[card].blockregistration = 0;
    claims_.loadCompleted(card);
}

}  // namespace kova::driver
