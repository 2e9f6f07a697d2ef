// The T310 family's adapter detection and its test code run, which proves that the processor
// runs from card memory, finds a wrong serial communications chip and measures the clock.
#include "tools/galvor/Loader.h"

#include "platform/Clock.h"

namespace kova::galvor {

namespace {

constexpr uint16_t kControlPort = 0;
constexpr uint16_t kPagePort = 2;
constexpr uint16_t kRunPort = 3;
constexpr uint32_t kProbeWaitMs = 500;
constexpr uint32_t kStartTimeoutMs = 3000;
constexpr uint32_t kHandshakeTimeoutMs = 7222;
constexpr uint32_t kHandshakeByte = 0x0000;

// The lower bounds of the CPU speed bands, fastest first: a time below 1666 ms is index 5.
constexpr uint32_t kSpeedBounds[] = {1666, 2222, 2611, 3611, 4722};
// Slowest first, the reverse of kSpeedBounds: index 5 is the fastest. Five bounds separate six
// bands, so this table has one entry more.
constexpr std::string_view kSpeedTexts[] = {"3.58", "5.00", "7.16", "8.00", "10.00", "16.00"};

}  // namespace

// Walks down from the fastest band until the time lies below a bound. 2000 ms is not below 1666
// but is below 2222, which gives index 4, "10.00". A time equal to a bound falls into the slower
// band, and 4722 ms or more gives index 0.
uint8_t cpuSpeedIndex(uint32_t handshakeMs) {
    uint8_t index = 5;
    for (uint32_t bound : kSpeedBounds) {
        if (handshakeMs < bound) {
            return index;
        }
        --index;
    }
    return 0;
}

std::string_view cpuSpeedText(uint8_t index) {
    return index < 6 ? kSpeedTexts[index] : "?";
}

// Gives 1 with adapter_ set, or 0 with adapter_ left as it was. The probes go from passive to
// active: the first only reads, and the port writes follow only when the upper four bits read 0xF.
int Loader::DetectAdapter() {
    platform::Clock &clock = platform::clock();
    const uint8_t first = cards_.readPort(card_, kControlPort) & 0xF0;
    if (first == 0x00 || first == 0x40) {
        adapter_ = Adapter::T310A;
        return 1;
    }
    if (first != 0xF0) {
        return 0;
    }
    show("Looking for T310E or T320...");
    cards_.writePort(card_, kControlPort, 0x00);
    clock.sleep(kProbeWaitMs);
    // The whole byte counts here, unlike the masked first read: 0xF8 is not a T320 and goes on to
    // the next probe.
    if (cards_.readPort(card_, kControlPort) == 0xF0) {
        adapter_ = Adapter::T320;
        return 1;
    }
    cards_.writePort(card_, kRunPort, 0x00);
    clock.sleep(kProbeWaitMs);
    if (cards_.readPort(card_, kControlPort) == 0xF8) {
        adapter_ = Adapter::T310E;
        return 1;
    }
    return 0;
}

int Loader::ExecuteTestCode() {
    show("Downloading test code...");
    switch (LoadFileToMemory(testCodePath_, kMaxIsaImage)) {
        case kFileLoaded:
            break;
        case kFileNotOpened:
            show("* Test code file not found!");
            return 0;
        case kFileNoMemory:
            show("* No memory available to load test code!");
            return 0;
        default:
            show("* Test code file is too large for the card!");
            return 0;
    }
    // The image is copied to the card before the buffer is released, and the processor starts only
    // once code and jumps are in place.
    writeImage(kCodeOffset, fileBuffer_.get(), fileLength_);
    freeBuffer();
    writeJumps();
    StartCpu();
    if (adapter_ == Adapter::T310E) {
        cards_.writePort(card_, kPagePort, 0x00);
    }

    platform::Clock &clock = platform::clock();
    // Times are compared as differences, which stay right when the tick count wraps.
    const uint32_t t0 = clock.tickCount();
    // The handshake uses a single byte of card memory: the test code puts '1' there, the loader
    // answers '2', and the test code replaces that with '3' or '4'.
    for (;;) {
        if (clock.tickCount() - t0 > kStartTimeoutMs) {
            show("* Test code is not running! (1)");
            show("* Try another memory address.");
            return 0;
        }
        if (cards_.readByte(card_, SelectPage(kHandshakeByte, 1)) == '1') {
            break;
        }
    }
    cards_.writeByte(card_, SelectPage(kHandshakeByte, 1), '2');

    const uint32_t t1 = clock.tickCount();
    uint32_t elapsed = 0;
    for (;;) {
        // Taken before the byte is read, so the time that selects the speed has already passed the
        // timeout check. Exactly 7222 ms is still accepted.
        elapsed = clock.tickCount() - t1;
        if (elapsed > kHandshakeTimeoutMs) {
            show("* Test code is not running! (2)");
            return 0;
        }
        const uint8_t answer = cards_.readByte(card_, SelectPage(kHandshakeByte, 1));
        if (answer == '3') {
            break;
        }
        if (answer == '4') {
            show("* Wrong serial communications chip!");
            return 0;
        }
    }
    const uint8_t index = cpuSpeedIndex(elapsed);
    // The speed index, 0 to 5, takes the low three bits and is combined with the adapter's value
    // in one byte.
    adapterInfo_ = static_cast<uint8_t>(index | static_cast<uint8_t>(adapter_));
    HaltCpu();
    show("CPU speed = " + std::string(cpuSpeedText(index)) + " MHz");
    return 1;
}

}  // namespace kova::galvor
