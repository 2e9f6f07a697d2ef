#pragma once

#include <string>
#include <vector>

#include "tools/pello/PollingEngine.h"
#include "tools/pello/TraceCalls.h"

// The window system's timer and the library's trace calls as the monitor's tests need them:
// every call recorded, the timer refused when told.
namespace kova::pello::testing {

class FakeTimer : public SystemTimer {
  public:
    bool start(uint16_t periodMs) override {
        calls.push_back("start " + std::to_string(periodMs));
        running = available;
        return available;
    }
    void stop() override {
        calls.push_back("stop");
        running = false;
    }

    bool available = true;
    bool running = false;
    std::vector<std::string> calls;
};

class FakeTrace : public TraceCalls {
  public:
    uint8_t registerDebug(uint32_t owner, void *, uint32_t message) override {
        calls.push_back("register " + std::to_string(owner) + " " + std::to_string(message));
        if (owner_ != 0) {
            return 0;
        }
        owner_ = owner;
        return 1;
    }
    bool isDebugRegistered() override { return owner_ != 0; }
    uint8_t terminateDebug(uint32_t owner) override {
        calls.push_back("terminate " + std::to_string(owner));
        if (owner_ == 0) {
            return 2;
        }
        if (owner_ != owner) {
            return 1;
        }
        owner_ = 0;
        return 0;
    }
    // The user closed the trace window.
    void closedByUser() { owner_ = 0; }

    std::vector<std::string> calls;

  private:
    uint32_t owner_ = 0;
};

// Counts the polls the engine makes.
class CountingTarget : public PollTarget {
  public:
    void pollViews() override { ++polls; }
    int polls = 0;
};

}  // namespace kova::pello::testing
