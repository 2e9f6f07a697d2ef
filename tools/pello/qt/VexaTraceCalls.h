#pragma once

#include "tools/pello/TraceCalls.h"
#include "vexa32mc.h"

// The trace calls made on libvexa32mc (link the target vexa32mc).
namespace kova::pello {

class VexaTraceCalls : public TraceCalls {
  public:
    uint8_t registerDebug(uint32_t owner, void *window, uint32_t message) override {
        return VEXARegisterDebug(owner, window, message);
    }
    bool isDebugRegistered() override { return VEXAIsDebugRegistered() != 0; }
    uint8_t terminateDebug(uint32_t owner) override { return VEXATerminateDebug(owner); }
};

}  // namespace kova::pello
