/*
 * Runs a driver core on a simulated machine with one card, all in the calling process. The
 * constructor builds the machine, writes the card's settings to the registry and then starts the
 * driver. From there a caller reaches the same card either by device requests, passed straight to
 * the driver under one lock, or through a bus client. Both openers keep a pointer to the rig, so
 * they must not be used after it is gone.
 */
#include "lib/tests/SimRig.h"

#include <stdexcept>

#include "sim/InProcessBus.h"

namespace kova::vexa::testing {

namespace {

constexpr const char *kMachine =
    "[machine]\npci_buses = 1\n"
    "[card.a]\nmodel = T380\nio_port = 0x360\nwindow = 0xD0000\n";
constexpr uint16_t kPorts = 0x360;

struct DiscardLog : driver::LogSink {
    void append(std::string_view) override {}
};

// Both creations report success without making anything, as requests arrive through Transport.
struct NoDevice : driver::DeviceHost {
    platform::Status createDevice() override { return {}; }
    platform::Status createSymbolicLink() override { return {}; }
    void deleteSymbolicLink() override {}
    void deleteDevice() override {}
};

}  // namespace

// Requests go to the driver one at a time, as kovad serves them.
class SimRig::Transport : public platform::DeviceTransport {
  public:
    explicit Transport(SimRig &rig) : rig_(rig) {}
    platform::Result<platform::DeviceReply> call(const platform::DeviceRequest &request, uint32_t) override {
        // Runs before serve_ is taken, so concurrent requests can run it at the same time.
        if (rig_.beforeRequest) {
            rig_.beforeRequest();
        }
        std::lock_guard lock(rig_.serve_);
        return rig_.driver_->KdvrDispatchIoctl(request);
    }

  private:
    SimRig &rig_;
};

SimRig::SimRig() {
    machine_ = std::make_unique<sim::testing::TestMachine>(kMachine);
    registry_ = std::make_unique<platform::Registry>();
    const std::string key = driver::Driver::FormRegistryPath(0);
    // These must agree with kMachine: segment 0xD000 * 16 + offset 0 is its window 0xD0000.
    for (auto [name, value] : {std::pair<const char *, uint32_t>{"io_port", kPorts},
                               {"window_segment", 0xD000},
                               {"window_offset", 0},
                               {"window_size", 8192}}) {
        if (!registry_->writeValue(key, name, value)) {
            throw std::runtime_error("cannot write the registry");
        }
    }
    logSink_ = std::make_unique<DiscardLog>();
    driver_ = std::make_unique<driver::Driver>(machine_->bus(), *registry_, *logSink_);
    NoDevice host;
    if (!driver_->DriverEntry(host).ok()) {
        throw std::runtime_error("the driver did not start");
    }
}

// Members go in reverse order, so the driver ends before the log, registry and machine it was
// given.
SimRig::~SimRig() = default;

DriverOpener SimRig::driverOpener() {
    return [this]() -> platform::Result<platform::DeviceHandle> {
        return platform::DeviceHandle(std::make_unique<Transport>(*this));
    };
}

BusOpener SimRig::busOpener() {
    return [this]() -> platform::Result<std::unique_ptr<hw::Bus>> {
        return sim::makeInProcessBus(machine_->machine());
    };
}

sim::Z80Card &SimRig::card() {
    return *machine_->machine().isaCard("a");
}

void SimRig::startFirmware() {
    sim::testing::placeImage(card().memory(), sim::testing::releaseImage("bsc.310"));
    // Page 7 starts at 7 * 8192 = 0xE000, so the mailbox at 0xF000 shows at window offset 0x1000.
    machine_->out(kPorts + 2, 7);
    machine_->out(kPorts, 0x06);  // T380: run
}

void SimRig::haltProcessor() {
    machine_->out(kPorts, 0x00);
    machine_->out(kPorts, 0x04);
}

}  // namespace kova::vexa::testing
