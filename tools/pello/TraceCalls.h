#pragma once

#include <cstdint>

// The library's command trace calls the monitor's item 109 uses (VEXARegisterDebug,
// VEXAIsDebugRegistered, VEXATerminateDebug). The program passes the library; tests a fake.
namespace kova::pello {

class TraceCalls {
  public:
    virtual ~TraceCalls() = default;
    // 1 when the trace window was created, 0 otherwise.
    virtual uint8_t registerDebug(uint32_t owner, void *notifyWindow, uint32_t notifyMessage) = 0;
    virtual bool isDebugRegistered() = 0;
    // 0 ended, 1 another owner's, 2 no trace.
    virtual uint8_t terminateDebug(uint32_t owner) = 0;
};

}  // namespace kova::pello
