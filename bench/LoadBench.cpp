// Card loads through kovad, set beside the same byte moves at the machine's floor.
//
//   load/T380, load/T440  the code loader's whole sequence (galvor's Loader on the library,
//                         in this process) loading the BSC V2 firmware onto a T380 and onto
//                         CPU A of a T440, with kovad and kovasim as their own processes: the
//                         card settings, the image and the configuration file come from the
//                         registry and kova.ini as a configured system holds them. The
//                         loader's wait after starting the processor still happens (the
//                         firmware needs it before READ_CODE_VERSION), but the clock the
//                         loader sleeps on measures it and the reported time leaves it out.
//                         Counters: load_ms (the load without the wait), bytes_ms (the time
//                         inside the byte writes and reads alone), wait_ms (what was left
//                         out), written and read (bytes), calls (every library call of the
//                         load), failed (loads that did not finish).
//   floor/T380, floor/T440  the same byte moves as the last load of that card (every byte
//                         written and read back, at the same offsets, in the same order)
//                         through the in-process floor: the real driver core and a T380
//                         card model inside this process, no process hop. Each byte read is
//                         checked against the byte last written there (mismatches). A T440
//                         offset is taken modulo the T380's 64 KB (the images end below it).
//
// After the run the program prints the ratios load / floor, in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/CardLoads.h"
#include "bench/RunFigures.h"
#include "lib/Library.h"
#include "lib/include/vexa32mc.h"
#include "lib/tests/SimRig.h"
#include "tests/support/RunningSystem.h"
#include "tests/support/TempRoot.h"
#include "tools/galvor/VexaCardApi.h"

namespace {

using namespace kova;
using Steady = std::chrono::steady_clock;

constexpr const char *kMachine = R"([machine]
pci_buses = 1

[card.a]
model = T380
io_port = 0x360
window = 0xD0000

[card.p]
model = T440
bus = 0
slot = 11
cpus = 1
)";

constexpr uint8_t kT380Card = 0;
constexpr uint8_t kT440Card = 1;

using bench::printRatio;
using bench::runFigures;

// The byte moves of the last load of each card, for the floor.
std::map<std::string, std::vector<bench::ByteMove>> &lastMoves() {
    static std::map<std::string, std::vector<bench::ByteMove>> table;
    return table;
}

// kovasim with a T380 and a T440, both configured as cards 0 and 1, and kovad serving them.
struct Processes {
    testsupport::TempRoot root;
    std::unique_ptr<testsupport::RunningSystem> system;
    std::string failure;

    Processes() {
        if (!bench::configureIsaCard(kT380Card, 0x360, 0xD000, 0) ||
            !bench::configureT440Cpu(kT440Card, 0, 11, 0) ||
            !bench::configureLoads(root / "cfg", {kT380Card, kT440Card},
                                   protocol::BscConfig::defaults(), 5)) {
            failure = "the settings could not be written";
            return;
        }
        system = std::make_unique<testsupport::RunningSystem>(root, kMachine);
        if (!system->startDriver()) {
            failure = "kovad did not start: " + system->driverOutput();
        }
    }
};

Processes &processes() {
    static Processes instance;
    return instance;
}

void BM_Load(benchmark::State &state, const galvor::Edition *edition, uint8_t card,
             const char *name) {
    Processes &system = processes();
    if (!system.failure.empty()) {
        state.SkipWithError(system.failure.c_str());
        return;
    }
    ::unsetenv("KOVA_DIRECT");
    ::setenv("KOVA_ROOT", system.root.path().c_str(), 1);
    vexa::reloadLibrary();
    galvor::VexaCardApi library;
    bench::RecordingCards cards(library);
    if (cards.setup() != 1) {
        state.SkipWithError("the driver could not be opened");
        return;
    }
    bench::SleepMeasuringClock clock;
    platform::ScopedClock useClock(clock);
    double loadSeconds = 0;
    double byteSeconds = 0;
    double waitSeconds = 0;
    uint64_t failed = 0;
    std::string lines;
    for (auto _ : state) {
        cards.reset();
        (void)clock.takeSleptSeconds();
        lines.clear();
        const auto start = Steady::now();
        const bool loaded = bench::loadCard(*edition, cards, card, lines);
        const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
        const double slept = clock.takeSleptSeconds();
        failed += loaded ? 0 : 1;
        state.SetIterationTime(seconds - slept);
        loadSeconds += seconds - slept;
        byteSeconds += cards.byteSeconds();
        waitSeconds += slept;
    }
    cards.cleanup();
    if (failed != 0) {
        std::fprintf(stderr, "%s: the last load said:\n%s", name, lines.c_str());
    }
    uint64_t written = 0;
    for (const bench::ByteMove &move : cards.moves()) {
        written += move.write ? 1 : 0;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["load_ms"] = loadSeconds / runs * 1e3;
    state.counters["bytes_ms"] = byteSeconds / runs * 1e3;
    state.counters["wait_ms"] = waitSeconds / runs * 1e3;
    state.counters["written"] = static_cast<double>(written);
    state.counters["read"] = static_cast<double>(cards.moves().size() - written);
    state.counters["calls"] = static_cast<double>(cards.calls());
    state.counters["failed"] = static_cast<double>(failed);
    runFigures()[std::string("load.") + name] = loadSeconds / runs * 1e3;
    runFigures()[std::string("bytes.") + name] = byteSeconds / runs * 1e3;
    lastMoves()[name] = cards.moves();
}

// The real driver core on a T380 card model inside this process; its processor stays halted.
struct InProcess {
    testsupport::TempRoot root;
    vexa::testing::SimRig rig;
};

void BM_Floor(benchmark::State &state, const char *name) {
    auto found = lastMoves().find(name);
    if (found == lastMoves().end() || found->second.empty()) {
        state.SkipWithError("the load did not run");
        return;
    }
    const std::vector<bench::ByteMove> &moves = found->second;
    static InProcess inProcess;
    ::unsetenv("KOVA_DIRECT");
    ::setenv("KOVA_ROOT", inProcess.root.path().c_str(), 1);
    vexa::reloadLibrary({inProcess.rig.driverOpener(), {}});
    if (VEXASetup() != 1 || VEXAPrepareForLoading(0) != 2) {
        state.SkipWithError("the floor's card could not be prepared for loading");
        return;
    }
    double total = 0;
    uint64_t mismatches = 0;
    for (auto _ : state) {
        std::array<int, 0x10000> shadow;
        shadow.fill(-1);
        const auto start = Steady::now();
        for (const bench::ByteMove &move : moves) {
            const uint32_t offset = move.offset & 0xFFFF;
            if (move.write) {
                VEXAWriteByte(0, offset, move.value);
                shadow[offset] = move.value;
            } else if (int value = VEXAReadByte(0, offset);
                       shadow[offset] >= 0 && value != shadow[offset]) {
                ++mismatches;
            }
        }
        const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    VEXALoadComplete(0);
    VEXACleanup();
    state.counters["bytes"] = static_cast<double>(moves.size());
    state.counters["mismatches"] = static_cast<double>(mismatches);
    runFigures()[std::string("floor.") + name] = total / static_cast<double>(state.iterations()) * 1e3;
}

BENCHMARK_CAPTURE(BM_Load, T380, &galvor::galvor380(), kT380Card, "T380")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, T440, &galvor::galvor440(), kT440Card, "T440")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Floor, T380, "T380")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Floor, T440, "T440")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char *card : {"T380", "T440"}) {
        const std::string name = card;
        printRatio((name + " load (no wait) / floor").c_str(), "load." + name, "floor." + name,
                   "ms");
        printRatio((name + " byte calls of the load / floor").c_str(), "bytes." + name,
                   "floor." + name, "ms");
    }
    return 0;
}
