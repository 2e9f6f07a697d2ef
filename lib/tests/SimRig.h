#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "driver/Driver.h"
#include "lib/DirectMode.h"
#include "lib/DriverMode.h"
#include "platform/Registry.h"
#include "sim/tests/SimTestMachine.h"

namespace kova::vexa::testing {

// The real driver core on a simulated machine inside the calling process: a T380 card "a"
// (ports 0x360, window 0xD0000) configured as card 0 in the registry, the driver started on
// it, and a device handle whose requests go straight to the driver, with no process hop. The
// machine's firmware is the placeholder, which answers the mailbox. Needs a private root.
class SimRig {
  public:
    SimRig();
    ~SimRig();

    // Device handles on the in-process driver.
    DriverOpener driverOpener();
    // Bus clients of the machine, for direct mode.
    BusOpener busOpener();

    // Places the BSC V2 firmware image in card memory, selects page 7 and starts the
    // processor, as the loader leaves a card.
    void startFirmware();
    void haltProcessor();

    sim::testing::TestMachine &machine() { return *machine_; }
    sim::Z80Card &card();

    // Called before each request reaches the driver (e.g. to move the clock).
    std::function<void()> beforeRequest;

    class Transport;

  private:
    std::unique_ptr<sim::testing::TestMachine> machine_;
    std::unique_ptr<platform::Registry> registry_;
    std::unique_ptr<driver::LogSink> logSink_;
    std::unique_ptr<driver::Driver> driver_;
    std::mutex serve_;
};

}  // namespace kova::vexa::testing
