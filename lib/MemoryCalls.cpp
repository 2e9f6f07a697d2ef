// Card memory, port and card-list calls. They send no debugger line and no trace line, and
// only VEXAGetCards takes a mutex.

#include "lib/Guard.h"
#include "lib/Library.h"
#include "lib/include/vexa32mc.h"

using namespace kova::vexa;
using kova::platform::WaitResult;

namespace {

uint8_t cardOf(int card) {
    return static_cast<uint8_t>(card & 0xFF);
}
uint8_t byteOf(int value) {
    return static_cast<uint8_t>(value & 0xFF);
}
uint16_t portOf(uint32_t portOffset) {
    return static_cast<uint16_t>(portOffset & 0xFFFF);
}

// A read whose access could not be made returns what a bus returns where nothing answers,
// never a byte that nobody wrote.
int readResult(const Result<uint8_t> &value) {
    return value ? *value : VEXA_READ_FAILED;
}

// A write's result: driver mode tells success (nonzero) from failure (0); direct mode
// returns the value written.
int writeResult(const Status &done, uint8_t value, bool direct) {
    if (!done) {
        return 0;
    }
    return direct ? value : 1;
}

uint32_t getCards() {
    Library &lib = library();
    switch (lib.cardOperationMutex.wait(lib.timeoutMs)) {
        case WaitResult::Acquired:
            break;
        case WaitResult::TimedOut:
            return VEXA_CARDS_MUTEX_TIMEOUT;
        case WaitResult::Failed:
            return VEXA_CARDS_MUTEX_FAILED;
    }
    MutexRelease release(lib.cardOperationMutex);
    auto word = lib.access->getCards();
    return word ? *word : VEXA_CARDS_REQUEST_FAILED;
}

}  // namespace

extern "C" {

VEXA_API int VEXAReadByte(int card, uint32_t offset) {
    return guarded<int>(VEXA_READ_FAILED, [&] {
        return readResult(library().access->readByte(cardOf(card), offset));
    });
}

VEXA_API int VEXAWriteByte(int card, uint32_t offset, int value) {
    return guarded(0, [&] {
        CardAccess &access = *library().access;
        return writeResult(access.writeByte(cardOf(card), offset, byteOf(value)), byteOf(value),
                           access.direct());
    });
}

VEXA_API int VEXAReadPortByte(int card, uint32_t port_offset) {
    return guarded<int>(VEXA_READ_FAILED, [&] {
        return readResult(library().access->readPort(cardOf(card), portOf(port_offset)));
    });
}

VEXA_API int VEXAWritePortByte(int card, uint32_t port_offset, int value) {
    return guarded(0, [&] {
        CardAccess &access = *library().access;
        return writeResult(access.writePort(cardOf(card), portOf(port_offset), byteOf(value)),
                           byteOf(value), access.direct());
    });
}

VEXA_API int VEXAZeroWindow(int card) {
    return guarded(0, [&] {
        CardAccess &access = *library().access;
        auto done = access.zeroWindow(cardOf(card));
        // Direct mode clears the window it shows and always returns 0.
        return access.direct() ? 0 : (done ? 1 : 0);
    });
}

VEXA_API uint32_t VEXAGetCards(void) {
    return guarded<uint32_t>(VEXA_CARDS_REQUEST_FAILED, [] { return getCards(); });
}

VEXA_API int VEXAStartT440(int card) {
    return guarded(0, [&] { return library().access->startT440(cardOf(card)) ? 1 : 0; });
}

VEXA_API int VEXAStopT440(int card) {
    return guarded(0, [&] { return library().access->stopT440(cardOf(card)) ? 1 : 0; });
}

VEXA_API int VEXAAlive(void) {
    return guarded(1, [] {
        library();
        return 1;
    });
}

// The version this library was built as; it needs no set-up and touches nothing.
VEXA_API uint32_t VEXAVersion(void) {
    return VEXA_VERSION;
}

}  // extern "C"
