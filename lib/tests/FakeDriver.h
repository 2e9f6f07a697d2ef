#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "lib/DriverMode.h"
#include "platform/DeviceClient.h"

namespace kova::vexa::testing {

// A stand-in for kovad behind the library's device handle: the registration requests with
// the driver's results, 64 KB of memory and four ports per card, the cards word, and a log
// of every request. A test plays the firmware through the hooks, and can make the driver go
// away (every request then fails as a dead socket does) or refuse requests.
class FakeDriver : public std::enable_shared_from_this<FakeDriver> {
  public:
    struct Request {
        uint32_t code = 0;
        uint8_t card = 0;
        uint32_t offset = 0;
        uint32_t count = 0;  // block requests
        uint8_t value = 0;   // byte requests as sent
    };

    // Opens handles on this driver; fails like a missing device while `serving` is false.
    DriverOpener opener();

    platform::Result<platform::DeviceReply> serve(const platform::DeviceRequest &request);

    std::mutex lock;
    bool serving = true;    // false: the device cannot be opened
    bool alive = true;      // false: every request on an open handle fails (transport)
    int requestsLeft = -1;  // when not negative: requests served before the driver goes away
    int opens = 0;
    int run = 0;  // which run of the driver this is; restart() starts the next
    uint16_t available = 0;                // bits of the cards word's high half
    std::array<uint32_t, 16> instances{};  // registrations
    std::array<bool, 16> loading{};
    std::array<std::array<uint8_t, 0x10000>, 16> memory{};
    std::array<std::array<uint8_t, 4>, 16> ports{};
    std::vector<Request> log;
    std::map<uint32_t, uint32_t> refuse;  // control code -> status of the reply

    // Called (without the lock) after the host wrote 1 to the mailbox flag.
    std::function<void(FakeDriver &, uint8_t card)> onFlagRaised;
    // Called (without the lock) before each read of the mailbox flag.
    std::function<void(FakeDriver &, uint8_t card)> onFlagPoll;

    // The driver stops and starts again: every open handle finds its connection closed, and
    // the registrations are gone.
    void restart();
    // Requests of one control code in the log.
    std::vector<Request> requests(uint32_t code);
    // Answers the mailbox of a card like a firmware: the reply header and data, then flag 0.
    void answer(uint8_t card, uint8_t returnCode, const std::vector<uint8_t> &data);
};

}  // namespace kova::vexa::testing
