#pragma once

#include <sched.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "platform/DeviceRing.h"

namespace kova::platform {

// The server's side of one connection's ring: a thread that waits for the client's requests
// in the ring and answers each with what serve returns. A request is carried out only while
// the connection's socket is still open at the client's end: once the client has gone (it
// gave up waiting, or died), nobody waits for the reply. A malformed frame is answered with
// status kInvalidData, and the socket is shut down so that the server ends the connection.
class DeviceRingService {
  public:
    // Carries out a request in its turn, if wanted() still holds once the turn has come;
    // nothing when it did not.
    using Serve = std::function<std::optional<DeviceReply>(const DeviceRequest &request,
                                                           const std::function<bool()> &wanted)>;

    // Starts serving ring for the connection on socketFd (which stays the caller's).
    DeviceRingService(DeviceRing ring, int socketFd, Serve serve);
    // Stops (see stop()) and waits for the thread.
    ~DeviceRingService();
    DeviceRingService(const DeviceRingService &) = delete;
    DeviceRingService &operator=(const DeviceRingService &) = delete;

    // Carries out nothing more: marks the ring closed, wakes both sides and waits for the
    // thread, which finishes a request it has begun.
    void stop();

  private:
    void run();
    // Waits until a request is posted; false when the service stops first.
    bool awaitRequest();
    bool clientGone() const;
    // Moves the thread off the processor its client last ran on, when it is there.
    void keepOffClientsProcessor();

    cpu_set_t startAffinity_{};
    DeviceRing ring_;
    int socketFd_;
    Serve serve_;
    std::atomic<bool> stopping_{false};
    AdaptiveSpin spin_;
    std::thread thread_;
};

}  // namespace kova::platform
