#pragma once

#include <functional>
#include <mutex>

#include "lib/CardAccess.h"
#include "platform/DeviceClient.h"

namespace kova::vexa {

// Opens the driver's device; the library uses DeviceHandle::open("kova"), tests a fake.
using DriverOpener = std::function<Result<platform::DeviceHandle>()>;

// Driver mode: every card access is one device-control request to kovad.
//
// Every request waits for the driver's reply at most replyTimeoutMs milliseconds, so a driver
// that hangs fails the call instead of blocking the caller (and the mutex it holds). A request
// whose transport fails (kovad went away or did not answer in time) closes the handle: every
// later call then fails at once without touching a socket, the driver gives back whatever
// the closed handle had registered, and the next VEXASetup opens the driver again. A request
// the driver refuses (a reply with a nonzero status) fails that call only. VEXASetup on a
// handle whose driver has closed the connection (kovad stopped or restarted) opens the driver
// again instead of answering "already set up".
class DriverMode : public CardAccess {
  public:
    DriverMode(DriverOpener opener, uint32_t replyTimeoutMs);

    bool direct() const override { return false; }
    int setup() override;
    void cleanup() override;

    uint8_t registerCard(uint8_t card) override;
    uint8_t deregisterCard(uint8_t card) override;
    uint8_t prepareForLoading(uint8_t card) override;
    uint8_t loadComplete(uint8_t card) override;

    Result<uint8_t> readByte(uint8_t card, uint32_t offset) override;
    Status writeByte(uint8_t card, uint32_t offset, uint8_t value) override;
    Result<uint8_t> readPort(uint8_t card, uint16_t portOffset) override;
    Status writePort(uint8_t card, uint16_t portOffset, uint8_t value) override;
    Status zeroWindow(uint8_t card) override;
    Result<uint32_t> getCards() override;
    Status startT440(uint8_t card) override;
    Status stopT440(uint8_t card) override;

    Status writeBlock(uint8_t card, uint32_t offset, std::span<const uint8_t> bytes) override;
    Status readBlock(uint8_t card, uint32_t offset, std::span<uint8_t> out) override;

    bool handleValid();

  private:
    // One request: the reply, or an Error when the handle is closed, the transport failed,
    // the driver refused the request, or it returned fewer bytes than the layout needs.
    Result<platform::DeviceReply> call(platform::DeviceRequest request, size_t needOutput);
    uint8_t cardRequest(uint32_t code, uint8_t card);
    Result<uint8_t> byteRequest(uint32_t code, uint8_t card, uint32_t offset, uint8_t value);

    DriverOpener opener_;
    uint32_t replyTimeoutMs_;
    std::mutex guard_;
    platform::DeviceHandle handle_;
    uint64_t generation_ = 0;  // which opening of the driver handle_ is
};

}  // namespace kova::vexa
