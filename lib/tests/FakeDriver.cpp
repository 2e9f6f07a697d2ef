/*
 * Answers the driver's control codes from tables in memory. opener() yields handles whose
 * FakeTransport passes each call to serve(), which decodes the request, works on the per-card
 * state under the lock, logs it and returns the encoded reply. Firmware hooks run with the lock
 * released, onFlagPoll before a read of the flag and onFlagRaised after a write of 1 to it, so
 * they can call answer(), which takes the lock itself. The object has to be owned by a shared_ptr,
 * or the opener finds no driver.
 */
#include "lib/tests/FakeDriver.h"

#include <algorithm>

#include "common/protocol/DriverRequests.h"
#include "common/protocol/LittleEndian.h"

namespace kova::vexa::testing {

using namespace protocol;
using platform::DeviceReply;
using platform::DeviceRequest;
using platform::Error;
namespace winerror = platform::winerror;

namespace {

// A connection belongs to the run of the driver it was opened on: after a restart it is
// closed by the other side, as a socket of a kovad that exited is.
class FakeTransport : public platform::DeviceTransport {
  public:
    FakeTransport(std::shared_ptr<FakeDriver> driver, int run)
        : driver_(std::move(driver)), run_(run) {}
    platform::Result<DeviceReply> call(const DeviceRequest &request, uint32_t) override {
        // A stale connection fails here without reaching serve(), so the attempt is neither logged
        // nor counted against requestsLeft.
        if (peerClosed()) {
            return Error{winerror::kGenFailure, "the driver closed the connection"};
        }
        return driver_->serve(request);
    }
    bool peerClosed() override {
        std::lock_guard guard(driver_->lock);
        return driver_->run != run_;
    }

  private:
    std::shared_ptr<FakeDriver> driver_;
    int run_;
};

// Builds a successful reply: status keeps its default, and bytesReturned matches the output size.
DeviceReply answerWith(std::span<const uint8_t> bytes) {
    DeviceReply reply;
    reply.output.assign(bytes.begin(), bytes.end());
    reply.bytesReturned = static_cast<uint32_t>(bytes.size());
    return reply;
}

}  // namespace

DriverOpener FakeDriver::opener() {
    // The opener holds only a weak pointer, so storing it does not keep the driver alive; once the
    // driver is gone, opening fails as for a missing device. Each open transport does hold a
    // shared pointer.
    std::weak_ptr<FakeDriver> self = weak_from_this();
    return [self]() -> platform::Result<platform::DeviceHandle> {
        auto driver = self.lock();
        if (!driver) {
            return Error{winerror::kFileNotFound, "no driver"};
        }
        std::lock_guard guard(driver->lock);
        if (!driver->serving) {
            return Error{winerror::kFileNotFound, "cannot open device kova"};
        }
        ++driver->opens;
        // run is read under the lock, so the transport is tied to the run that was current when it
        // was opened.
        return platform::DeviceHandle(std::make_unique<FakeTransport>(driver, driver->run));
    };
}

std::vector<FakeDriver::Request> FakeDriver::requests(uint32_t code) {
    std::lock_guard guard(lock);
    std::vector<Request> found;
    std::copy_if(log.begin(), log.end(), std::back_inserter(found),
                 [code](const Request &r) { return r.code == code; });
    return found;
}

// Raising run is what closes the old connections, since each transport compares it with the value
// it was opened with. Card memory, ports and the log survive a restart.
void FakeDriver::restart() {
    std::lock_guard guard(lock);
    ++run;
    instances.fill(0);
    loading.fill(false);
}

// Writes the length low byte first at 0xF002 and 0xF003, the return code at 0xF004 and the data
// from 0xF010: 300 bytes give 0x2C, 0x01. The data must fit in the 4080 bytes up to the end of the
// card's memory, and card must be below 16. One lock covers it all, so a poll that sees the flag
// cleared also finds the whole reply.
void FakeDriver::answer(uint8_t card, uint8_t returnCode, const std::vector<uint8_t> &data) {
    std::lock_guard guard(lock);
    auto &m = memory[card];
    m[0xF001 + 1] = static_cast<uint8_t>(data.size() & 0xFF);
    m[0xF001 + 2] = static_cast<uint8_t>(data.size() >> 8);
    m[0xF001 + 3] = returnCode;
    std::copy(data.begin(), data.end(), m.begin() + 0xF010);
    m[0xF000] = 0;
}

platform::Result<DeviceReply> FakeDriver::serve(const DeviceRequest &request) {
    bool raised = false;
    uint8_t flagCard = 0;
    {
        std::lock_guard guard(lock);
        // With requestsLeft at 2, two requests are served and the third clears alive. From then on
        // requests fail, unlogged, until a test sets alive again and lifts the limit. A negative
        // value never counts down.
        if (requestsLeft == 0) {
            alive = false;
        }
        if (!alive) {
            return Error{winerror::kGenFailure, "the device did not answer"};
        }
        if (requestsLeft > 0) {
            --requestsLeft;
        }
    }
    // The firmware's turn comes before the flag is read, as if it had worked meanwhile.
    if (request.controlCode == IOCTL_KOVA_READ_BYTE) {
        auto r = ByteRequest::decode(request.input);
        if (r && r->offset == 0xF000 && onFlagPoll) {
            onFlagPoll(*this, r->card);
        }
    }
    // Locked afresh because the hook above may have changed the card's memory. A unique_lock is
    // used so that it can be released before onFlagRaised.
    std::unique_lock guard(lock);
    Request entry{request.controlCode, 0, 0, 0, 0};
    auto refused = refuse.find(request.controlCode);
    DeviceReply reply;
    switch (request.controlCode) {
        case IOCTL_KOVA_READ_BYTE:
        case IOCTL_KOVA_WRITE_BYTE:
        case IOCTL_KOVA_READ_PORT:
        case IOCTL_KOVA_WRITE_PORT:
        case IOCTL_KOVA_START_T440:
        case IOCTL_KOVA_STOP_T440: {
            ByteRequest r = *ByteRequest::decode(request.input);
            entry.card = r.card;
            entry.offset = r.offset;
            entry.value = r.value;
            if (refused == refuse.end()) {
                // Memory offsets run to 0xFFFF and port offsets to 3. The comparisons depend on
                // the numeric order of the control codes, so renumbering them could apply the
                // wrong limit.
                if (r.card >= 16 ||
                    (request.controlCode <= IOCTL_KOVA_WRITE_BYTE && r.offset > 0xFFFF) ||
                    (request.controlCode >= IOCTL_KOVA_READ_PORT &&
                     request.controlCode <= IOCTL_KOVA_WRITE_PORT && r.offset > 3)) {
                    reply.status = winerror::kInvalidParameter;
                } else if (request.controlCode == IOCTL_KOVA_READ_BYTE) {
                    r.value = memory[r.card][r.offset];
                } else if (request.controlCode == IOCTL_KOVA_WRITE_BYTE) {
                    memory[r.card][r.offset] = r.value;
                    // Only noted here, since the lock is still held; the hook is called once the
                    // request is logged and the lock released.
                    raised = r.offset == 0xF000 && r.value == 1;
                    flagCard = r.card;
                } else if (request.controlCode == IOCTL_KOVA_READ_PORT) {
                    r.value = ports[r.card][r.offset];
                } else if (request.controlCode == IOCTL_KOVA_WRITE_PORT) {
                    ports[r.card][r.offset] = r.value;
                }
                if (reply.status == 0) {
                    // The request is echoed with its value field filled in by a read. The T440
                    // requests change nothing and come back as sent.
                    reply = answerWith(r.encode());
                }
            }
            break;
        }
        case IOCTL_KOVA_READ_BLOCK:
        case IOCTL_KOVA_WRITE_BLOCK: {
            BlockRequest r = *BlockRequest::decode(request.input);
            entry.card = r.card;
            entry.offset = r.offset;
            entry.count = r.count;
            if (refused == refuse.end()) {
                // A block may end exactly at the top: 0xF000 plus 0x1000 is accepted. A write must
                // also carry as many bulk bytes as its count says.
                if (r.card >= 16 || r.offset + r.count > 0x10000 ||
                    (request.controlCode == IOCTL_KOVA_WRITE_BLOCK &&
                     request.bulk.size() != r.count)) {
                    reply.status = winerror::kInvalidParameter;
                } else {
                    reply = answerWith(r.encode());
                    auto &m = memory[r.card];
                    if (request.controlCode == IOCTL_KOVA_WRITE_BLOCK) {
                        std::copy(request.bulk.begin(), request.bulk.end(), m.begin() + r.offset);
                    } else {
                        reply.bulk.assign(m.begin() + r.offset, m.begin() + r.offset + r.count);
                    }
                }
            }
            break;
        }
        case IOCTL_KOVA_GET_CARDS: {
            // With available 0x0003 and only card 1 registered, the word is 0x00030002.
            uint32_t word = static_cast<uint32_t>(available) << 16;
            for (unsigned n = 0; n < 16; ++n) {
                if (instances[n] > 0) {
                    word |= 1u << n;
                }
            }
            std::array<uint8_t, 4> bytes{};
            putU32(bytes, 0, word);
            reply = answerWith(bytes);
            break;
        }
        case IOCTL_KOVA_REGISTER_CARD:
        case IOCTL_KOVA_DEREGISTER_CARD:
        case IOCTL_KOVA_PREPARE_FOR_LOADING:
        case IOCTL_KOVA_LOAD_COMPLETE:
        case IOCTL_KOVA_ZERO_WINDOW: {
            CardRequest r = *CardRequest::decode(request.input);
            entry.card = r.card;
            const uint8_t c = r.card;
            // Card numbers of 16 and up skip the switch below and so answer 0. A zero-window
            // request keeps the result field it arrived with.
            if (request.controlCode != IOCTL_KOVA_ZERO_WINDOW) {
                r.result = 0;
            }
            if (c < 16) {
                switch (request.controlCode) {
                    case IOCTL_KOVA_REGISTER_CARD:
                        // A card being loaded gives 0. Otherwise the count goes up, and the old
                        // count decides: 2 for the first registration, 1 for later ones.
                        r.result = loading[c] ? 0 : instances[c]++ > 0 ? 1 : 2;
                        break;
                    case IOCTL_KOVA_DEREGISTER_CARD:
                        // Zero is tested before the decrement, so the unsigned count cannot wrap.
                        // Two registrations are undone with 1, then 2; a third call gives 0.
                        r.result = instances[c] == 0 ? 0 : --instances[c] > 0 ? 1 : 2;
                        break;
                    case IOCTL_KOVA_PREPARE_FOR_LOADING:
                        // Loading can start only with no registration: an existing one gives 1 and
                        // leaves loading unset. The comma expression sets the mark and yields 2.
                        r.result = loading[c] ? 0 : instances[c] > 0 ? 1 : (loading[c] = true, 2);
                        break;
                    case IOCTL_KOVA_LOAD_COMPLETE:
                        r.result = loading[c] ? (loading[c] = false, 2) : 0;
                        break;
                    default:
                        memory[c].fill(0);
                        break;
                }
            }
            reply = answerWith(r.encode());
            break;
        }
        default:
            reply.status = winerror::kInvalidFunction;
            break;
    }
    // Replaces whatever the switch built, so a refused request carries a status but no output. It
    // is still logged below.
    if (refused != refuse.end()) {
        reply = DeviceReply{};
        reply.status = refused->second;
    }
    log.push_back(entry);
    // Must come before the hook, which usually calls answer() and would block on this lock.
    guard.unlock();
    if (raised && onFlagRaised) {
        onFlagRaised(*this, flagCard);
    }
    return reply;
}

}  // namespace kova::vexa::testing
