#pragma once

#include <memory>
#include <string>

#include "platform/DeviceFrame.h"
#include "platform/Result.h"

namespace kova::platform {

// A reply timeout that never runs out.
inline constexpr uint32_t kNoReplyTimeout = 0xFFFFFFFF;

// How a device handle reaches its device. The one in use is the device socket, over which
// the first request asks the server for a shared request ring (DeviceRing.h); with one, the
// requests go through the ring and the socket stays for the set-up and to notice a server
// that went away. KOVA_DEVICE_RING=0 in the environment keeps new handles on the socket.
class DeviceTransport {
public:
    virtual ~DeviceTransport() = default;
    // One request and its reply, waited for at most timeoutMs milliseconds (kNoReplyTimeout:
    // no limit). Implementations are safe to call from several threads: the frames of one
    // call never interleave with another's. A call that ran out of time leaves the transport
    // failed, since a late reply could no longer be told from the next one.
    virtual Result<DeviceReply> call(const DeviceRequest &request, uint32_t timeoutMs) = 0;
    // True when the server is known to have gone (it closed the connection, or a call
    // failed), without sending anything. Optional.
    virtual bool peerClosed() { return false; }
    // True when requests go through a shared ring. Optional.
    virtual bool sharedRing() { return false; }
    // From now on notices on a thread of its own when the server goes away, so that
    // peerClosed() is a look at memory. Optional.
    virtual void watchPeer() {}
};

// A handle of the device "\\.\NAME", the client side of its device socket run/kova/NAME.
class DeviceHandle {
public:
    DeviceHandle() = default;
    explicit DeviceHandle(std::unique_ptr<DeviceTransport> transport);

    // Opens the device named name (kFileNotFound when nothing serves it).
    static Result<DeviceHandle> open(const std::string &name);
    // Opens a device socket by its path.
    static Result<DeviceHandle> openPath(const std::string &path);

    bool valid() const { return transport_ != nullptr; }

    // Sends a request and returns the reply; a transport failure (the server went away, or
    // gave no reply within timeoutMs milliseconds) is an Error, a refused request is a reply
    // with a nonzero status. After a transport failure the handle stays failed: every later
    // request fails at once, and the server, which sees the connection closed, carries out
    // nothing more that was sent on it.
    Result<DeviceReply> control(const DeviceRequest &request, uint32_t timeoutMs = kNoReplyTimeout);

    // True when the server has closed the connection or an earlier request failed for good.
    bool peerClosed() { return transport_ == nullptr || transport_->peerClosed(); }

    // Makes peerClosed() cheap enough to ask before every access, at the cost of a thread
    // that waits on the connection for the handle's life.
    void watchPeer() {
        if (transport_ != nullptr) {
            transport_->watchPeer();
        }
    }

    // True when this handle's requests go through a shared ring (known after the first).
    bool sharedRing() { return transport_ != nullptr && transport_->sharedRing(); }

    void close() { transport_.reset(); }

private:
    std::shared_ptr<DeviceTransport> transport_;
};

}  // namespace kova::platform
