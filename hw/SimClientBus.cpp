/*
 * Gives a client a bus onto a simulated machine in another process. attach() opens the machine's
 * socket and memory and joins them in an ArenaBus, which SimMachineBus uses under its mutex.
 * Requests that reach SocketMachineLink are encoded, sent through callMachine() and decoded from
 * the reply. A lost machine is remembered in the link's lost_ flag, and from then on the bus
 * methods answer kDeviceNotConnected. Only attachment() replaces a lost connection, so a client
 * must call it to carry on.
 */
#include "hw/SimClientBus.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "hw/ArenaBus.h"
#include "hw/SimWire.h"

namespace kova::hw {

namespace fs = std::filesystem;
using platform::DeviceHandle;
using platform::DeviceReply;
using platform::DeviceRequest;
namespace winerror = platform::winerror;

fs::path machineSocket(const fs::path &machineDir) {
    return machineDir / "bus";
}
fs::path machineMemory(const fs::path &machineDir) {
    return machineDir / "memory";
}

// Two kinds of failure come back as an Error: the exchange itself failing, which keeps its code
// and gets a longer message, and a nonzero status from the machine, whose output bytes are then
// the reason text. The result does not say which it was, so SocketMachineLink::call() asks the
// handle afterwards.
Result<DeviceReply> callMachine(DeviceHandle &handle, uint32_t code, std::vector<uint8_t> input) {
    DeviceRequest request;
    request.controlCode = code;
    request.input = std::move(input);
    // The size of the answer depends on the code, so the full buffer limit is offered here and the
    // callers check the size they got.
    request.outputLength = platform::kMaxBufferLength;
    Result<DeviceReply> reply = handle.control(request, kMachineReplyTimeoutMs);
    if (!reply) {
        return Error{reply.error().code,
                     "the simulated machine does not answer: " + reply.error().message};
    }
    if (reply->status != 0) {
        return Error{reply->status, std::string(reply->output.begin(), reply->output.end())};
    }
    return reply;
}

namespace {

// For a reply with status 0 whose bytes do not have the expected shape. It does not mark the
// machine as lost.
Error badReply() {
    return Error{winerror::kInvalidData, "the simulated machine sent a malformed answer"};
}

// The side-effect path over kovasim's socket: one request and its reply per call.
class SocketMachineLink : public MachineLink {
  public:
    // The link is asked before every access whether the machine is still there, so a thread
    // of the handle watches the connection and the question costs no system call.
    explicit SocketMachineLink(DeviceHandle handle) : handle_(std::move(handle)) {
        handle_.watchPeer();
    }

    // Relaxed order is enough because the flag publishes no other data. It is never set back to
    // false; a new machine gets a new link.
    bool lost() const override { return lost_.load(std::memory_order_relaxed); }

    // Looks at the connection without sending anything; true once the machine is gone.
    bool probeLost() {
        // call() notices a loss only when a request fails, so a client that sends none learns of
        // it here.
        if (!lost() && handle_.peerClosed()) {
            lost_.store(true);
        }
        return lost();
    }

    Result<uint8_t> portRead(uint16_t port) override {
        // The 0 is a filler: without a value the request is just the two port bytes.
        Result<DeviceReply> reply = call(simwire::kPortRead, simwire::encodePort({port, 0}, false));
        if (!reply) {
            return reply.error();
        }
        if (reply->output.size() != 1) {
            return badReply();
        }
        return reply->output[0];
    }

    Status portWrite(uint16_t port, uint8_t value) override {
        return status(call(simwire::kPortWrite, simwire::encodePort({port, value}, true)));
    }

    Result<uint32_t> deviceRead(PhysAddr address, unsigned width) override {
        Result<DeviceReply> reply =
            call(simwire::kDeviceRead,
                 simwire::encodeDevice({address, static_cast<uint8_t>(width), 0}, false));
        if (!reply) {
            return reply.error();
        }
        // A one-byte access is answered with four bytes too, so any other length is malformed.
        std::optional<uint32_t> value = simwire::decodeU32(reply->output);
        if (!value) {
            return badReply();
        }
        return *value;
    }

    Status deviceWrite(PhysAddr address, unsigned width, uint32_t value) override {
        return status(
            call(simwire::kDeviceWrite,
                 simwire::encodeDevice({address, static_cast<uint8_t>(width), value}, true)));
    }

    Result<std::vector<uint8_t>> pciConfig(uint32_t bus, uint32_t slot) override {
        Result<DeviceReply> reply = call(simwire::kPciConfig, simwire::encodePciConfig(bus, slot));
        if (!reply) {
            return reply.error();
        }
        // An empty answer is valid and reaches the caller as an empty vector, but a partial one,
        // say 64 bytes, is refused.
        if (!reply->output.empty() && reply->output.size() != 256) {
            return badReply();
        }
        return std::move(reply->output);
    }

    Result<PhysAddr> translate(uint32_t bus, uint64_t busAddress) override {
        Result<DeviceReply> reply =
            call(simwire::kTranslate, simwire::encodeTranslate(bus, busAddress));
        if (!reply) {
            return reply.error();
        }
        std::optional<uint64_t> value = simwire::decodeU64(reply->output);
        if (!value) {
            return badReply();
        }
        return *value;
    }

    Status checkMapping(PhysAddr base, uint64_t length) override {
        return status(call(simwire::kCheckMapping, simwire::encodeRange({base, length})));
    }

    Result<ClaimAnswer> claim(uint32_t owner, const ResourceList &list) override {
        // decodeClaim() refuses longer lists as well; testing here saves the round trip. 256
        // ranges pass, 257 do not.
        if (list.size() > simwire::kMaxClaimRanges) {
            return Error{winerror::kInvalidParameter, "too many ranges in one resource list"};
        }
        Result<DeviceReply> reply = call(simwire::kClaim, simwire::encodeClaim({owner, list}));
        if (!reply) {
            return reply.error();
        }
        std::optional<ClaimAnswer> answer = simwire::decodeClaimAnswer(reply->output);
        if (!answer) {
            return badReply();
        }
        // A conflict is not an Error, so callers must look at the answer's conflict field even
        // when the Result succeeded.
        return *answer;
    }

  private:
    Result<DeviceReply> call(uint32_t code, std::vector<uint8_t> input) {
        if (lost()) {
            return Error{winerror::kDeviceNotConnected, "the simulated machine is gone"};
        }
        Result<DeviceReply> reply = callMachine(handle_, code, std::move(input));
        // A refused request also fails, so failure alone does not prove a loss; the closed
        // connection does. The code is replaced so that callers see one code for a lost machine,
        // while the message keeps the cause.
        if (!reply && handle_.peerClosed()) {
            // Not a refusal: the machine went away or stopped answering.
            lost_.store(true);
            return Error{winerror::kDeviceNotConnected, reply.error().message};
        }
        return reply;
    }

    // For requests whose success carries no data; the output is dropped.
    static Status status(const Result<DeviceReply> &reply) {
        if (!reply) {
            return reply.error();
        }
        return {};
    }

    DeviceHandle handle_;
    // Atomic because the link is used from several threads and takes no lock of its own.
    std::atomic<bool> lost_{false};
};

// One connection to a running machine: its memory and its socket.
struct Attachment {
    // Null while no machine is attached. It is the same object the bus was given, kept under its
    // own type because probeLost() is not part of MachineLink.
    std::shared_ptr<SocketMachineLink> link;
    std::unique_ptr<ArenaBus> bus;
};

Result<Attachment> attach(const fs::path &machineDir) {
    // The socket comes first: failing to open it is reported as kFileNotFound whatever the cause,
    // while an arena error is passed on unchanged.
    Result<DeviceHandle> handle = DeviceHandle::openPath(machineSocket(machineDir).string());
    if (!handle) {
        return Error{winerror::kFileNotFound,
                     "no simulated machine runs in " + machineDir.string() +
                         " (start kovasim --machine FILE): " + handle.error().message};
    }
    Result<MachineArena> arena = MachineArena::attach(machineMemory(machineDir));
    if (!arena) {
        return arena.error();
    }
    // Shared ownership keeps the arena and the link alive until their last holder lets go, even
    // after attachment() has dropped the bus.
    auto shared = std::make_shared<MachineArena>(std::move(*arena));
    auto link = std::make_shared<SocketMachineLink>(std::move(*handle));
    return Attachment{link, std::make_unique<ArenaBus>(shared, link)};
}

// The simulated machine's bus for a client that outlives machines: when the machine goes
// away (kovasim ended or stopped answering) every access fails with kDeviceNotConnected, and
// attachment() attaches to the machine that serves the folder next. Attempts are spaced so
// that a client asking often does not hammer a folder where nothing serves.
class SimMachineBus : public Bus {
  public:
    SimMachineBus(fs::path machineDir, Attachment first)
        : machineDir_(std::move(machineDir)), current_(std::move(first)) {}

    Result<Mapping> map(PhysAddr base, uint64_t length) override {
        // The lock is held for the whole call, as in the methods below, so attachment() cannot
        // replace current_ during an access. Calls therefore run one at a time, and a slow reply
        // holds up the others.
        std::lock_guard lock(mutex_);
        if (!usable()) {
            return gone();
        }
        return current_.bus->map(base, length);
    }
    Result<uint8_t> portRead(uint16_t port) override {
        std::lock_guard lock(mutex_);
        // The two branches have different types, so gone() is wrapped to give the conditional one
        // type.
        return usable() ? current_.bus->portRead(port) : Result<uint8_t>(gone());
    }
    Status portWrite(uint16_t port, uint8_t value) override {
        std::lock_guard lock(mutex_);
        return usable() ? current_.bus->portWrite(port, value) : Status(gone());
    }
    Result<std::vector<uint8_t>> readPciConfig(uint32_t bus, uint32_t slot) override {
        std::lock_guard lock(mutex_);
        return usable() ? current_.bus->readPciConfig(bus, slot)
                        : Result<std::vector<uint8_t>>(gone());
    }
    Result<PhysAddr> translateBusAddress(uint32_t bus, uint64_t busAddress) override {
        std::lock_guard lock(mutex_);
        return usable() ? current_.bus->translateBusAddress(bus, busAddress)
                        : Result<PhysAddr>(gone());
    }
    Result<ClaimAnswer> claimResources(uint32_t owner, const ResourceList &list) override {
        std::lock_guard lock(mutex_);
        return usable() ? current_.bus->claimResources(owner, list) : Result<ClaimAnswer>(gone());
    }

    // The number starts at 1 and grows by one with each successful reattachment. A client that got
    // 1 before and gets 2 now knows that its earlier mappings came from the old connection.
    Result<uint64_t> attachment() override {
        std::lock_guard lock(mutex_);
        if (current_.link && !current_.link->probeLost()) {
            return number_;
        }
        const auto now = std::chrono::steady_clock::now();
        // The wait applies only when the link is already dropped, so the first call after a loss
        // tries at once. If that fails, calls in the next 250 ms get gone() without touching the
        // folder.
        if (current_.link == nullptr && now < nextAttempt_) {
            return gone();
        }
        // The old connection is given up before the new one is tried. If attach() fails, the null
        // link keeps usable() false and number_ stays as it was.
        current_ = {};
        nextAttempt_ = now + std::chrono::milliseconds(kReattachIntervalMs);
        Result<Attachment> next = attach(machineDir_);
        if (!next) {
            return Error{winerror::kDeviceNotConnected, next.error().message};
        }
        current_ = std::move(*next);
        return ++number_;
    }

  private:
    // Reads only the flag; looking at the connection itself is left to attachment().
    bool usable() const { return current_.link != nullptr && !current_.link->lost(); }
    static Error gone() {
        return Error{winerror::kDeviceNotConnected, "the simulated machine is gone"};
    }

    const fs::path machineDir_;
    std::mutex mutex_;
    Attachment current_;
    uint64_t number_ = 1;
    std::chrono::steady_clock::time_point nextAttempt_{};
};

}  // namespace

// The first attachment has to succeed, since a failure leaves the caller no bus whose attachment()
// could try again.
Result<std::unique_ptr<Bus>> connectSimBus(const fs::path &machineDir) {
    Result<Attachment> first = attach(machineDir);
    if (!first) {
        return first.error();
    }
    return std::unique_ptr<Bus>(std::make_unique<SimMachineBus>(machineDir, std::move(*first)));
}

}  // namespace kova::hw
