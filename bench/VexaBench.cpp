// Round trips of the API library in driver mode: one VEXAControl (LINK_STATUS, length 0) and
// one VEXAReadByte, against kovad and kovasim as their own processes, and beside them the
// in-process floor: the same calls on the real driver core and the same card model inside
// this process, with no process hop. Each benchmark times every call and reports the median
// round trip (median_us) besides the mean.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "common/protocol/Commands.h"
#include "driver/Driver.h"
#include "bench/LoadedIsaCard.h"
#include "hw/SimClientBus.h"
#include "lib/Library.h"
#include "lib/include/vexa32mc.h"
#include "lib/tests/SimRig.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "tests/support/RunningSystem.h"
#include "tests/support/TempRoot.h"

namespace {

using namespace kova;
using Clock = std::chrono::steady_clock;

constexpr const char *kMachine =
    "[machine]\npci_buses = 1\n[card.a]\nmodel = T380\nio_port = 0x360\nwindow = 0xD0000\n";


// kovasim and kovad in a private root, card 0 running the firmware, the library set up on
// kovad with card 0 registered. One for the whole run.
struct Processes {
    testsupport::TempRoot root;
    std::unique_ptr<testsupport::RunningSystem> system;
    bool ready = false;

    Processes() {
        platform::Registry registry;
        const std::string key = driver::Driver::FormRegistryPath(0);
        for (auto [name, value] : {std::pair<const char *, uint32_t>{"io_port", 0x360},
                                   {"window_segment", 0xD000},
                                   {"window_offset", 0},
                                   {"window_size", 8192}}) {
            (void)registry.writeValue(key, name, value);
        }
        system = std::make_unique<testsupport::RunningSystem>(root, kMachine);
        if (!system->startDriver()) {
            return;
        }
        auto bus = hw::connectSimBus(platform::paths::machineDir());
        ready = bus && bench::loadFirmwareOnIsaCard(**bus, 0xD0000, 0x360);
    }
};

// The real driver core on the same card model inside this process.
struct InProcess {
    testsupport::TempRoot root;
    vexa::testing::SimRig rig;

    InProcess() { rig.startFirmware(); }
};

enum class Where { Processes, InProcess };

// Loads the library on the chosen side, sets it up and registers card 0.
bool prepare(Where where) {
    if (where == Where::Processes) {
        static Processes processes;
        if (!processes.ready) {
            return false;
        }
        ::setenv("KOVA_ROOT", processes.root.path().c_str(), 1);
        vexa::reloadLibrary();
    } else {
        static InProcess inProcess;
        ::setenv("KOVA_ROOT", inProcess.root.path().c_str(), 1);
        vexa::reloadLibrary({inProcess.rig.driverOpener(), {}});
    }
    return VEXASetup() == 1 && VEXARegisterCard(0) != 0;
}

template <class Call>
void timeEach(benchmark::State &state, Call call) {
    std::vector<double> micros;
    micros.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        auto start = Clock::now();
        call();
        auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        micros.push_back(seconds * 1e6);
    }
    std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
}

void BM_VexaControlLinkStatus(benchmark::State &state, Where where) {
    if (!prepare(where)) {
        state.SkipWithError("the system did not start");
        return;
    }
    std::vector<uint8_t> block(VEXA_BLOCK_MAX_SIZE, 0);
    timeEach(state, [&] {
        block[VEXA_BLOCK_COMMAND] = protocol::command::kLinkStatus;
        block[VEXA_BLOCK_LENGTH] = 0;
        block[VEXA_BLOCK_LENGTH + 1] = 0;
        benchmark::DoNotOptimize(VEXAControl(block.data(), 0));
    });
    VEXADeregisterCard(0);
    VEXACleanup();
}

void BM_VexaReadByte(benchmark::State &state, Where where) {
    if (!prepare(where)) {
        state.SkipWithError("the system did not start");
        return;
    }
    timeEach(state, [] { benchmark::DoNotOptimize(VEXAReadByte(0, 0xF000)); });
    VEXADeregisterCard(0);
    VEXACleanup();
}

BENCHMARK_CAPTURE(BM_VexaControlLinkStatus, kovad_kovasim, Where::Processes)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_VexaControlLinkStatus, in_process_floor, Where::InProcess)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_VexaReadByte, kovad_kovasim, Where::Processes)
    ->UseManualTime()
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_VexaReadByte, in_process_floor, Where::InProcess)
    ->UseManualTime()
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
