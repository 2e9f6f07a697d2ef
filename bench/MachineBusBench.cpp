// Bus accesses to the simulated machine through the sim client: card memory through the
// shared arena (no message) against port writes over kovasim's socket (one round trip each).
// Each benchmark is repeated and reports the median time per access.
#include <benchmark/benchmark.h>

#include <memory>

#include "hw/SimClientBus.h"
#include "platform/Paths.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace {

using namespace kova;

// One kovasim with one T380 card for the whole run, in a private root.
struct Machine {
    // Members are destroyed in reverse order: the mapping goes first, then the bus, then the
    // kovasim process, and the directory holding its files last. Keep this order when adding
    // fields.
    testsupport::TempRoot root;
    std::unique_ptr<testsupport::ChildProcess> kovasim;
    std::unique_ptr<hw::Bus> bus;
    hw::Mapping window;

    Machine() {
        testsupport::writeFile(root / "bench.machine",
                               "[card.a]\nmodel = T380\nio_port = 0x360\nwindow = 0xD0000\n");
        kovasim = std::make_unique<testsupport::ChildProcess>(
            "kovasim", std::vector<std::string>{"--machine", (root / "bench.machine").string()},
            root / "kovasim.out");
        // The child needs time before it accepts a connection, so a failed attempt leaves bus null
        // and is tried again until the limit runs out.
        testsupport::waitUntil(
            [&] {
                auto connected = hw::connectSimBus(platform::paths::machineDir());
                if (connected) {
                    bus = std::move(*connected);
                }
                return bus != nullptr;
            },
            10000);
        if (bus) {
            // The base repeats the window value in the machine file above, and the length of
            // 0x2000 bytes is what the 0x1FFF masks in the memory benchmarks rely on.
            auto mapped = bus->map(0xD0000, 0x2000);
            if (mapped) {
                window = std::move(mapped).value();
            }
        }
    }
};

Machine &machine() {
    // Built on the first call, which each benchmark makes ahead of its timed loop, so starting
    // kovasim is not measured; later calls reuse it.
    static Machine instance;
    return instance;
}

void BM_SimMemoryByteRead(benchmark::State &state) {
    Machine &m = machine();
    // Also false when the bus connected but the mapping failed.
    if (!m.window.valid()) {
        state.SkipWithError("kovasim did not start");
        return;
    }
    uint64_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.window.read8(offset));
        // Walks the window and wraps at its end: 0x1FFF + 1 = 0x2000, masked to 0.
        offset = (offset + 1) & 0x1FFF;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SimMemoryByteWrite(benchmark::State &state) {
    Machine &m = machine();
    if (!m.window.valid()) {
        state.SkipWithError("kovasim did not start");
        return;
    }
    uint64_t offset = 0;
    for (auto _ : state) {
        // The value is the low byte of the offset, so offset 0x1234 gets 0x34.
        benchmark::DoNotOptimize(m.window.write8(offset, static_cast<uint8_t>(offset)));
        offset = (offset + 1) & 0x1FFF;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SimPortWrite(benchmark::State &state) {
    Machine &m = machine();
    // Port accesses need just the bus, so they run even if the window could not be mapped.
    if (!m.bus) {
        state.SkipWithError("kovasim did not start");
        return;
    }
    uint8_t page = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.bus->portWrite(0x362, page));
        // Cycles through 0 to 7: 7 + 1 = 8, masked to 0.
        page = static_cast<uint8_t>((page + 1) & 7);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SimPortRead(benchmark::State &state) {
    Machine &m = machine();
    if (!m.bus) {
        state.SkipWithError("kovasim did not start");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.bus->portRead(0x362));
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_SimMemoryByteRead)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SimMemoryByteWrite)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SimPortWrite)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SimPortRead)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
