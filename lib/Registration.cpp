// Set-up, clean-up and the four card registration calls.

#include "lib/Format.h"
#include "lib/Guard.h"
#include "lib/Library.h"
#include "lib/Trace.h"
#include "lib/include/vexa32mc.h"
#include "platform/DebugOutput.h"

using namespace kova::vexa;
using kova::platform::debugOutput;
using kova::platform::WaitResult;

namespace {

int setup() {
    Library &lib = library();
    debugOutput("VEXASetup()\n");
    int result = lib.access->setup();
    if (result != 1) {
        return result;
    }
    TraceLine("Setup complete.");
    return 1;
}

int cleanup() {
    Library &lib = library();
    debugOutput("VEXACleanup()\n");
    lib.access->cleanup();
    destroyTraceWindow();
    return 1;
}

// One registration call: its debugger line, the card operation mutex, the mode's request,
// the trace line, the release.
struct Registration {
    const char *debugFormat;  // with the card number
    uint8_t timeoutResult;    // when the mutex is not obtained
    uint8_t (CardAccess::*request)(uint8_t);
    const char *traceFormat;  // with the card number and the result
    bool traceRefusal;        // register leaves a refusal untraced
};

int registration(const Registration &call, uint8_t card) {
    Library &lib = library();
    debugOutput(format(call.debugFormat, static_cast<int>(card)));
    // An abandoned mutex (its owner died) was released by the kernel and is simply acquired.
    if (lib.cardOperationMutex.wait(lib.timeoutMs) != WaitResult::Acquired) {
        return call.timeoutResult;
    }
    MutexRelease release(lib.cardOperationMutex);
    const uint8_t result = (lib.access.get()->*call.request)(card);
    if (result == 0 && !call.traceRefusal) {
        return 0;
    }
    TraceLine(format(call.traceFormat, static_cast<unsigned>(card), static_cast<unsigned>(result)));
    return result;
}

const Registration kRegister{"VEXARegisterCard(): cardnumber : %d\n", 0, &CardAccess::registerCard,
                             "Card %u registered: return code %x", false};
const Registration kDeregister{"VEXADeregisterCard(): cardnumber : %d\n", 0,
                               &CardAccess::deregisterCard,
                               "Card %u deregistration call: return code %02x", true};
const Registration kPrepare{"VEXAPrepareForLoading(): cardnumber : %d\n", 3,
                            &CardAccess::prepareForLoading,
                            "Card %u load preparation call: return code %02x", true};
const Registration kLoadComplete{"VEXALoadComplete(): cardnumber : %d\n", 0,
                                 &CardAccess::loadComplete,
                                 "Card %u load complete call: return code %02x", true};

uint8_t cardOf(int card) {
    return static_cast<uint8_t>(card & 0xFF);
}

}  // namespace

extern "C" {

VEXA_API int VEXASetup(void) {
    return guarded(0, [] { return setup(); });
}

VEXA_API int VEXACleanup(void) {
    return guarded(1, [] { return cleanup(); });
}

VEXA_API int VEXARegisterCard(int card) {
    return guarded(0, [&] { return registration(kRegister, cardOf(card)); });
}

VEXA_API int VEXADeregisterCard(int card) {
    return guarded(0, [&] { return registration(kDeregister, cardOf(card)); });
}

VEXA_API int VEXAPrepareForLoading(int card) {
    return guarded(3, [&] { return registration(kPrepare, cardOf(card)); });
}

VEXA_API int VEXALoadComplete(int card) {
    return guarded(0, [&] { return registration(kLoadComplete, cardOf(card)); });
}

}  // extern "C"
