#pragma once

#include <memory>
#include <string>

#include "platform/DeviceFrame.h"
#include "platform/Result.h"

namespace kova::platform {

// How a device handle reaches its device. The Unix-socket transport is the one in use; a
// faster one (shared memory) can replace it behind this interface.
class DeviceTransport {
public:
    virtual ~DeviceTransport() = default;
    // One request and its reply. Implementations are safe to call from several threads:
    // the frames of one call never interleave with another's.
    virtual Result<DeviceReply> call(const DeviceRequest &request) = 0;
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

    // Sends a request and returns the reply; a transport failure (the server went away) is
    // an Error, a refused request is a reply with a nonzero status.
    Result<DeviceReply> control(const DeviceRequest &request);

    void close() { transport_.reset(); }

private:
    std::shared_ptr<DeviceTransport> transport_;
};

}  // namespace kova::platform
