#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "tests/support/RunningSystem.h"

namespace kova::testsupport {

// The machine munto is tried on: a T310A as card 0 (ports 0x360, window 0xD0000) and a T320
// as card 1 (ports 0x300, window 0xD2000), both configured in the registry, kovasim serving
// them and kovad started on them.
inline constexpr const char *kMuntoMachine = R"([card.a]
model = T310A
io_port = 0x360
window = 0xD0000

[card.b]
model = T320
io_port = 0x300
window = 0xD2000
)";

class MuntoSystem : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Registry registry;
        auto set = [&](unsigned card, const char *name, uint32_t value) {
            std::string key = "SYSTEM\\CurrentControlSet\\Services\\KOVA\\Parameters\\kova" +
                              std::to_string(card);
            ASSERT_TRUE(registry.writeValue(key, name, value).ok());
        };
        set(0, "io_port", 0x360);
        set(0, "window_segment", 0xD000);
        set(0, "window_offset", 0);
        set(0, "window_size", 8192);
        set(1, "io_port", 0x300);
        set(1, "window_segment", 0xD200);
        set(1, "window_offset", 0);
        set(1, "window_size", 8192);
        system = std::make_unique<RunningSystem>(root, kMuntoMachine);
        if (startDriver) {
            ASSERT_TRUE(system->startDriver()) << system->driverOutput();
        }
    }

    bool startDriver = true;
    TempRoot root;
    std::unique_ptr<RunningSystem> system;
};

// The banner and start-up lines munto prints for a card registered as its first user.
inline std::string muntoStart(unsigned card) {
    return "MUNTO - BSCV2 for NT Console Debugger v1.00 (T310*)\n\nCard " + std::to_string(card) +
           " registered for use.\nIt is advisable that Ctrl-C not be used to exit. Use "
           "'Quit' instead.\n\nAdapter type currently set to T310.\n";
}

}  // namespace kova::testsupport
