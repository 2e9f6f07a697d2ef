#pragma once

#include <optional>
#include <vector>

#include "platform/DeviceRing.h"

namespace kova::platform {

// Asks the server at the other end of the connected device socket fd for a ring: sends the
// set-up frame and waits, until deadline, for the reply and the ring's descriptor. Nothing
// when the server answered without a ring (it has none to give; the socket carries the
// requests then). An Error when the exchange failed: kWaitTimeout when the time ran out,
// kGenFailure when the server closed the connection or answered out of turn.
Result<std::optional<DeviceRing>> askForRing(int fd, const WaitDeadline &deadline);

// The client's side of a ring: one request at a time (the caller serialises calls).
class RingCaller {
  public:
    // fd is the connection's socket, watched while waiting so that a server that went away
    // is noticed; it stays the caller's.
    RingCaller(DeviceRing ring, int fd);

    // Posts the request frame and waits for the reply until deadline. An Error (kWaitTimeout
    // when the time ran out, kGenFailure when the server closed the ring or the connection,
    // kInvalidData for a reply that cannot be read) leaves the ring unusable.
    Result<DeviceReply> call(const std::vector<uint8_t> &requestFrame,
                             const WaitDeadline &deadline);

  private:
    bool serverGone() const;
    // Waits while the request is posted; the state found at the end.
    RingState awaitReply(const WaitDeadline &deadline);

    DeviceRing ring_;
    int fd_;
    AdaptiveSpin spin_;
};

}  // namespace kova::platform
