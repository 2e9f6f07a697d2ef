// The fault drill: client processes loop over the library while kovad and kovasim are stopped
// (SIGSTOP), killed and started again, and eight processes share one card's mailbox. Each
// drill runs once and reports what the clients saw as counters:
//
//   calls             library calls made by all clients
//   failed            calls that failed (a refusal, no driver, a return code other than 0)
//   code10            VEXAControl calls that returned 10 (the library's time-out)
//   slowest_ms        the longest single call any client saw
//   over_deadline     calls that took longer than the time-out plus one second
//   ok_after          successful exchanges (byte reads for the machine drills) after the fault
//   left_registered   cards still counted as registered once every client has ended
//   card_changed      1 when the running card's memory (below the mailbox) or the T440's
//                     first bytes differ from before the drill (not for a killed machine,
//                     which comes back empty and is loaded again)
//
// The time-out ([VEXA] KOVA_timeout_in_seconds) is 2 s here. KOVA_DRILL_SECONDS sets the
// length of the shared-mailbox drill (default 60).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/protocol/Commands.h"
#include "common/protocol/DriverRequests.h"
#include "driver/Driver.h"
#include "bench/LoadedIsaCard.h"
#include "hw/SimClientBus.h"
#include "lib/Library.h"
#include "lib/include/vexa32mc.h"
#include "platform/DeviceClient.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Registry.h"
#include "tests/support/RunningSystem.h"
#include "tests/support/TempRoot.h"

namespace {

using namespace kova;
using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t kTimeoutMs = 2000;

constexpr const char *kMachine = R"([machine]
pci_buses = 3
pci_bus_offset = 0x100000000

[card.a]
model = T380
io_port = 0x360
window = 0xD0000

[card.p]
model = T440
bus = 2
slot = 11
)";

// What one client process saw, sent back to the drill through a pipe.
struct ClientTally {
    uint64_t calls = 0;
    uint64_t failed = 0;
    uint64_t code10 = 0;
    uint64_t okAfter = 0;
    double slowestMs = 0;
    uint64_t overDeadline = 0;
};


// kovasim and kovad in a private root: card 0 a T380 running the firmware, card 1 a T440
// CPU whose first bytes hold a loaded card's jumps and record.
class DrillSystem {
public:
    DrillSystem() {
        platform::Registry registry;
        const std::string isa = driver::Driver::FormRegistryPath(0);
        for (auto [name, value] : {std::pair<const char *, uint32_t>{"io_port", 0x360},
                                   {"window_segment", 0xD000},
                                   {"window_offset", 0},
                                   {"window_size", 8192}}) {
            (void)registry.writeValue(isa, name, value);
        }
        const std::string t440 = driver::Driver::FormRegistryPath(1);
        for (auto [name, value] :
             {std::pair<const char *, uint32_t>{"BusNumber", 2}, {"SlotNumber", 11}, {"CPU", 0}}) {
            (void)registry.writeValue(t440, name, value);
        }
        (void)platform::profile::writeString("VEXA", "KOVA_timeout_in_seconds",
                                             std::to_string(kTimeoutMs / 1000), "kova.ini");
        system_ = std::make_unique<testsupport::RunningSystem>(root_, kMachine);
        ready_ = system_->startDriver() && loadCards();
    }

    bool ready() const { return ready_; }
    testsupport::RunningSystem &system() { return *system_; }

    // Card 0's memory below the mailbox page, and the T440's first 256 bytes.
    std::string snapshot() const {
        return system_->ctl({"dump", "a", "0", "0xE000"}) + system_->ctl({"dump", "p.A", "0", "256"});
    }

    void restartMachineAndReload() {
        system_->startMachine();
        (void)loadCards();
    }

private:
    bool loadCards() {
        auto bus = hw::connectSimBus(platform::paths::machineDir());
        if (!bus || !bench::loadFirmwareOnIsaCard(**bus, 0xD0000, 0x360)) {
            return false;
        }
        // The T440 through the driver, as a loader leaves it.
        auto handle = platform::DeviceHandle::open("kova");
        if (!handle) {
            return false;
        }
        auto request = [&](uint32_t code, std::vector<uint8_t> input, uint32_t out,
                           std::vector<uint8_t> bulk = {}) {
            return handle->control({code, std::move(input), out, std::move(bulk)}, kTimeoutMs);
        };
        std::vector<uint8_t> loaded(256);
        for (unsigned i = 0; i < loaded.size(); ++i) {
            loaded[i] = static_cast<uint8_t>(0x3C + i * 5);
        }
        auto header = protocol::BlockRequest{0, 256, 0, 1}.encode();
        return request(protocol::IOCTL_KOVA_PREPARE_FOR_LOADING, {1, 0}, 2).ok() &&
               request(protocol::IOCTL_KOVA_WRITE_BLOCK, {header.begin(), header.end()}, 11, loaded).ok() &&
               request(protocol::IOCTL_KOVA_LOAD_COMPLETE, {1, 0}, 2).ok();
    }

    testsupport::TempRoot root_;
    std::unique_ptr<testsupport::RunningSystem> system_;
    bool ready_ = false;
};

enum class ClientKind {
    Exchanges,  // set up once, then LINK_STATUS in a loop; sets up again after a failure
    Sessions,   // set-up, registration, exchanges, a byte read, deregistration, clean-up
};

// One client process: loops until stopAt, counts what it saw, writes the tally to fd.
[[noreturn]] void runClient(ClientKind kind, SteadyClock::time_point stopAt,
                            SteadyClock::time_point faultAt, bool countReads, int fd) {
    vexa::reloadLibrary();
    ClientTally tally;
    std::vector<uint8_t> block(VEXA_BLOCK_MAX_SIZE, 0);
    auto timed = [&](auto call) {
        auto start = SteadyClock::now();
        auto result = call();
        double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
        ++tally.calls;
        tally.slowestMs = std::max(tally.slowestMs, ms);
        if (ms > kTimeoutMs + 1000) {
            ++tally.overDeadline;
        }
        return result;
    };
    auto exchange = [&] {
        block[VEXA_BLOCK_COMMAND] = protocol::command::kLinkStatus;
        block[VEXA_BLOCK_LENGTH] = 0;
        block[VEXA_BLOCK_LENGTH + 1] = 0;
        uint8_t code = timed([&] { return VEXAControl(block.data(), 0); });
        if (code != 0) {
            ++tally.failed;
        }
        if (code == VEXA_RC_TIMEOUT) {
            ++tally.code10;
        }
        if (code == 0 && !countReads && SteadyClock::now() > faultAt) {
            ++tally.okAfter;
        }
        return code == 0;
    };
    bool registered = false;
    while (SteadyClock::now() < stopAt) {
        if (!registered) {
            int setup = timed([] { return VEXASetup(); });
            int reg = setup != 0 ? timed([] { return VEXARegisterCard(0); }) : 0;
            registered = reg != 0;
            if (!registered) {
                ++tally.failed;
                timed([] { return VEXACleanup(); });
                std::this_thread::sleep_for(milliseconds(20));
                continue;
            }
        }
        bool ok = true;
        for (int i = 0; i < (kind == ClientKind::Sessions ? 5 : 50) && ok; ++i) {
            ok = exchange();
        }
        if (kind == ClientKind::Sessions) {
            int byte = timed([] { return VEXAReadByte(0, 0x0000); });
            if (byte == VEXA_READ_FAILED) {
                ++tally.failed;
            } else if (countReads && SteadyClock::now() > faultAt) {
                ++tally.okAfter;
            }
        }
        if (kind == ClientKind::Sessions || !ok) {
            timed([] { return VEXADeregisterCard(0); });
            timed([] { return VEXACleanup(); });
            registered = false;
        }
    }
    if (registered) {
        VEXADeregisterCard(0);
        VEXACleanup();
    }
    (void)!::write(fd, &tally, sizeof tally);
    ::_exit(0);
}

struct Clients {
    std::vector<pid_t> pids;
    std::vector<int> fds;
};

Clients startClients(int count, ClientKind kind, SteadyClock::time_point stopAt,
                     SteadyClock::time_point faultAt, bool countReads) {
    Clients clients;
    for (int i = 0; i < count; ++i) {
        int fds[2];
        if (::pipe(fds) != 0) {
            break;
        }
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            runClient(kind, stopAt, faultAt, countReads, fds[1]);
        }
        ::close(fds[1]);
        clients.pids.push_back(pid);
        clients.fds.push_back(fds[0]);
    }
    return clients;
}

ClientTally collect(Clients &clients) {
    ClientTally total;
    for (size_t i = 0; i < clients.pids.size(); ++i) {
        ClientTally one;
        if (::read(clients.fds[i], &one, sizeof one) == sizeof one) {
            total.calls += one.calls;
            total.failed += one.failed;
            total.code10 += one.code10;
            total.okAfter += one.okAfter;
            total.overDeadline += one.overDeadline;
            total.slowestMs = std::max(total.slowestMs, one.slowestMs);
        }
        ::close(clients.fds[i]);
        ::waitpid(clients.pids[i], nullptr, 0);
    }
    return total;
}

uint32_t registeredCards() {
    auto handle = platform::DeviceHandle::open("kova");
    if (!handle) {
        return 0xFFFFFFFF;
    }
    auto reply = handle->control({protocol::IOCTL_KOVA_GET_CARDS, {0xFF, 0, 0, 0}, 4, {}}, kTimeoutMs);
    if (!reply || reply->output.size() != 4) {
        return 0xFFFFFFFF;
    }
    return (reply->output[0] | (reply->output[1] << 8)) & 0xFFFF;
}

void report(benchmark::State &state, const ClientTally &tally, double seconds) {
    state.SetIterationTime(seconds);
    state.counters["calls"] = static_cast<double>(tally.calls);
    state.counters["failed"] = static_cast<double>(tally.failed);
    state.counters["code10"] = static_cast<double>(tally.code10);
    state.counters["slowest_ms"] = tally.slowestMs;
    state.counters["over_deadline"] = static_cast<double>(tally.overDeadline);
    state.counters["ok_after"] = static_cast<double>(tally.okAfter);
    state.counters["left_registered"] = static_cast<double>(registeredCards());
}

DrillSystem &drillSystem() {
    static DrillSystem system;
    return system;
}

int drillSeconds() {
    const char *text = std::getenv("KOVA_DRILL_SECONDS");
    int seconds = text != nullptr ? std::atoi(text) : 60;
    return seconds > 0 ? seconds : 60;
}

void BM_EightProcessesShareOneMailbox(benchmark::State &state) {
    DrillSystem &drill = drillSystem();
    if (!drill.ready()) {
        state.SkipWithError("the system did not start");
        return;
    }
    for (auto _ : state) {
        auto start = SteadyClock::now();
        auto stopAt = start + std::chrono::seconds(drillSeconds());
        Clients clients = startClients(8, ClientKind::Exchanges, stopAt, start, false);
        ClientTally tally = collect(clients);
        report(state, tally, std::chrono::duration<double>(SteadyClock::now() - start).count());
    }
}

enum class Fault { StopDriver, KillDriver, StopMachine, KillMachine };

// Four clients run sessions for two seconds, the fault strikes, and they go on for four
// seconds after the system is back.
void BM_FaultUnderClientLoops(benchmark::State &state, Fault fault) {
    DrillSystem &drill = drillSystem();
    if (!drill.ready()) {
        state.SkipWithError("the system did not start");
        return;
    }
    testsupport::RunningSystem &system = drill.system();
    const bool machineFault = fault == Fault::StopMachine || fault == Fault::KillMachine;
    for (auto _ : state) {
        const std::string before = drill.snapshot();
        auto start = SteadyClock::now();
        auto faultEnd = start + milliseconds(2000 + 5000);
        auto stopAt = faultEnd + milliseconds(4000);
        Clients clients = startClients(4, ClientKind::Sessions, stopAt, faultEnd, machineFault);
        std::this_thread::sleep_for(milliseconds(2000));
        switch (fault) {
            case Fault::StopDriver:
                ::kill(system.kovad()->pid(), SIGSTOP);
                std::this_thread::sleep_until(faultEnd);
                ::kill(system.kovad()->pid(), SIGCONT);
                break;
            case Fault::KillDriver:
                system.killDriver();
                std::this_thread::sleep_until(faultEnd);
                (void)system.startDriver();
                break;
            case Fault::StopMachine:
                ::kill(system.machinePid(), SIGSTOP);
                std::this_thread::sleep_until(faultEnd);
                ::kill(system.machinePid(), SIGCONT);
                break;
            case Fault::KillMachine:
                system.killMachine();
                std::this_thread::sleep_until(faultEnd);
                drill.restartMachineAndReload();
                break;
        }
        ClientTally tally = collect(clients);
        report(state, tally, std::chrono::duration<double>(SteadyClock::now() - start).count());
        // A killed machine comes back empty; every other fault must leave the cards as they were.
        if (fault != Fault::KillMachine) {
            state.counters["card_changed"] = drill.snapshot() != before ? 1 : 0;
        }
    }
}

BENCHMARK(BM_EightProcessesShareOneMailbox)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_FaultUnderClientLoops, kovad_stopped, Fault::StopDriver)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_FaultUnderClientLoops, kovad_killed_and_restarted, Fault::KillDriver)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_FaultUnderClientLoops, kovasim_stopped, Fault::StopMachine)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_FaultUnderClientLoops, kovasim_killed_and_restarted, Fault::KillMachine)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
