// The cost of one request between a client and kovad, set beside the same work without kovad.
//
//   control/*   one VEXAControl (LINK_STATUS, length 0) on a T380 running the firmware
//   read_byte/* one VEXAReadByte of the mailbox flag
//
// each three ways: through kovad (kovad and kovasim as their own processes), in direct mode
// (the library on kovasim's bus itself, no kovad), and the in-process floor (the real driver
// core and the same card model inside this process, no process hop). Every call is timed and
// the median, p99 and max are reported (median_us, p99_us, max_us).
//
//   share/8x16  eight client processes at once on sixteen T380 cards, two cards each, each
//               making VEXAControl (LINK_STATUS) calls in a loop: the median, p99 and max of
//               every call any client made (median_us, p99_us, max_us), and the calls that
//               failed or returned 10 (failed, code10).
//
// After the run the program prints the ratios between the ways, in the same run.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/LoadedIsaCard.h"
#include "bench/RunFigures.h"
#include "common/protocol/Commands.h"
#include "driver/Driver.h"
#include "hw/SimClientBus.h"
#include "lib/Library.h"
#include "lib/include/vexa32mc.h"
#include "lib/tests/SimRig.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Registry.h"
#include "tests/support/RunningSystem.h"
#include "tests/support/TempRoot.h"

namespace {

using namespace kova;
using Clock = std::chrono::steady_clock;

using bench::printRatio;
using bench::runFigures;

struct IsaCard {
    uint16_t ioPort;
    uint32_t window;
};

IsaCard isaCard(unsigned index) {
    return {static_cast<uint16_t>(0x200 + 0x10 * index), 0xC0000u + 0x2000u * index};
}

std::string machineFile(unsigned cards) {
    std::string text = "[machine]\npci_buses = 1\n";
    for (unsigned i = 0; i < cards; ++i) {
        char section[160];
        std::snprintf(section, sizeof section,
                      "[card.c%u]\nmodel = T380\nio_port = 0x%X\nwindow = 0x%X\n", i,
                      isaCard(i).ioPort, isaCard(i).window);
        text += section;
    }
    return text;
}

// kovasim with `cards` T380 cards running the firmware, each configured for kovad in the
// registry and for direct mode in kova.ini; kovad serving them.
struct Processes {
    testsupport::TempRoot root;
    std::unique_ptr<testsupport::RunningSystem> system;
    bool ready = false;

    explicit Processes(unsigned cards) {
        platform::Registry registry;
        for (unsigned i = 0; i < cards; ++i) {
            const std::string key = driver::Driver::FormRegistryPath(i);
            const IsaCard card = isaCard(i);
            for (auto [name, value] : {std::pair<const char *, uint32_t>{"io_port", card.ioPort},
                                       {"window_segment", card.window >> 4},
                                       {"window_offset", 0},
                                       {"window_size", 8192}}) {
                (void)registry.writeValue(key, name, value);
            }
            const std::string section = "kova" + std::to_string(i);
            (void)platform::profile::writeString(section, "io_port", std::to_string(card.ioPort),
                                                 "kova.ini");
            (void)platform::profile::writeString(section, "window_segment",
                                                 std::to_string(card.window >> 4), "kova.ini");
            (void)platform::profile::writeString(section, "window_offset", "0", "kova.ini");
        }
        system = std::make_unique<testsupport::RunningSystem>(root, machineFile(cards));
        if (!system->startDriver()) {
            return;
        }
        auto bus = hw::connectSimBus(platform::paths::machineDir());
        if (!bus) {
            return;
        }
        for (unsigned i = 0; i < cards; ++i) {
            if (!bench::loadFirmwareOnIsaCard(**bus, isaCard(i).window, isaCard(i).ioPort)) {
                return;
            }
        }
        ready = true;
    }
};

Processes &oneCard() {
    static Processes processes(1);
    return processes;
}

// The real driver core on the same card model inside this process.
struct InProcess {
    testsupport::TempRoot root;
    vexa::testing::SimRig rig;

    InProcess() { rig.startFirmware(); }
};

enum class Way { Kovad, Direct, Floor };

std::string wayName(Way way) {
    return way == Way::Kovad ? "kovad" : way == Way::Direct ? "direct" : "floor";
}

// Loads the library the chosen way, sets it up and registers card 0.
bool prepare(Way way) {
    ::unsetenv("KOVA_DIRECT");
    if (way == Way::Floor) {
        static InProcess inProcess;
        ::setenv("KOVA_ROOT", inProcess.root.path().c_str(), 1);
        vexa::reloadLibrary({inProcess.rig.driverOpener(), {}});
    } else {
        Processes &processes = oneCard();
        if (!processes.ready) {
            return false;
        }
        ::setenv("KOVA_ROOT", processes.root.path().c_str(), 1);
        if (way == Way::Direct) {
            ::setenv("KOVA_DIRECT", "1", 1);
        }
        vexa::reloadLibrary();
    }
    return VEXASetup() == 1 && VEXARegisterCard(0) != 0;
}

void finish() {
    VEXADeregisterCard(0);
    VEXACleanup();
    ::unsetenv("KOVA_DIRECT");
}

double percentile(std::vector<double> &values, double fraction) {
    size_t at = std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at),
                     values.end());
    return values[at];
}

template <class Call>
void timeEach(benchmark::State &state, const std::string &key, Call call) {
    std::vector<double> micros;
    micros.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        auto start = Clock::now();
        call();
        auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        micros.push_back(seconds * 1e6);
    }
    double median = percentile(micros, 0.5);
    state.counters["median_us"] = median;
    state.counters["p99_us"] = percentile(micros, 0.99);
    state.counters["max_us"] = *std::max_element(micros.begin(), micros.end());
    runFigures()[key] = median;
}

uint8_t linkStatus(int card) {
    uint8_t block[VEXA_BLOCK_MAX_SIZE] = {};
    block[VEXA_BLOCK_COMMAND] = protocol::command::kLinkStatus;
    return VEXAControl(block, card);
}

void BM_Control(benchmark::State &state, Way way) {
    if (!prepare(way)) {
        state.SkipWithError("the system did not start");
        return;
    }
    timeEach(state, "control." + wayName(way), [] { benchmark::DoNotOptimize(linkStatus(0)); });
    finish();
}

void BM_ReadByte(benchmark::State &state, Way way) {
    if (!prepare(way)) {
        state.SkipWithError("the system did not start");
        return;
    }
    timeEach(state, "read_byte." + wayName(way),
             [] { benchmark::DoNotOptimize(VEXAReadByte(0, 0xF000)); });
    finish();
}

// One client of the shared run: registers its two cards and makes `calls` LINK_STATUS calls
// on them in turn; writes each call's time in microseconds (float), then the failures and
// code-10 returns, to fd.
[[noreturn]] void runShareClient(unsigned first, unsigned calls, int fd) {
    vexa::reloadLibrary();
    std::vector<float> micros;
    micros.reserve(calls);
    uint32_t failed = 0;
    uint32_t code10 = 0;
    if (VEXASetup() == 1 && VEXARegisterCard(static_cast<uint8_t>(first)) != 0 &&
        VEXARegisterCard(static_cast<uint8_t>(first + 1)) != 0) {
        for (unsigned i = 0; i < calls; ++i) {
            auto start = Clock::now();
            uint8_t code = linkStatus(static_cast<int>(first + i % 2));
            micros.push_back(
                std::chrono::duration<float, std::micro>(Clock::now() - start).count());
            failed += code != 0;
            code10 += code == VEXA_RC_TIMEOUT;
        }
    } else {
        failed = calls;
    }
    uint32_t count = static_cast<uint32_t>(micros.size());
    bool ok = ::write(fd, &count, sizeof count) == sizeof count &&
              ::write(fd, micros.data(), count * sizeof(float)) ==
                  static_cast<ssize_t>(count * sizeof(float)) &&
              ::write(fd, &failed, sizeof failed) == sizeof failed &&
              ::write(fd, &code10, sizeof code10) == sizeof code10;
    ::_exit(ok ? 0 : 1);
}

bool readAll(int fd, void *data, size_t length) {
    auto *bytes = static_cast<uint8_t *>(data);
    while (length > 0) {
        ssize_t n = ::read(fd, bytes, length);
        if (n <= 0) {
            return false;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

void BM_Share(benchmark::State &state) {
    constexpr unsigned kClients = 8;
    constexpr unsigned kCards = 16;
    constexpr unsigned kCalls = 1000;
    static Processes processes(kCards);
    if (!processes.ready) {
        state.SkipWithError("the system did not start");
        return;
    }
    ::unsetenv("KOVA_DIRECT");
    ::setenv("KOVA_ROOT", processes.root.path().c_str(), 1);
    std::vector<double> micros;
    uint64_t failed = 0;
    uint64_t code10 = 0;
    for (auto _ : state) {
        std::vector<std::pair<pid_t, int>> children;
        for (unsigned c = 0; c < kClients; ++c) {
            int fds[2];
            if (::pipe(fds) != 0) {
                state.SkipWithError("pipe failed");
                return;
            }
            pid_t pid = ::fork();
            if (pid == 0) {
                ::close(fds[0]);
                runShareClient(2 * c, kCalls, fds[1]);
            }
            ::close(fds[1]);
            children.emplace_back(pid, fds[0]);
        }
        for (auto [pid, fd] : children) {
            uint32_t count = 0;
            uint32_t childFailed = 0;
            uint32_t childCode10 = 0;
            std::vector<float> times;
            if (readAll(fd, &count, sizeof count)) {
                times.resize(count);
                (void)readAll(fd, times.data(), count * sizeof(float));
                (void)readAll(fd, &childFailed, sizeof childFailed);
                (void)readAll(fd, &childCode10, sizeof childCode10);
            } else {
                childFailed = kCalls;
            }
            ::close(fd);
            int status = 0;
            ::waitpid(pid, &status, 0);
            micros.insert(micros.end(), times.begin(), times.end());
            failed += childFailed;
            code10 += childCode10;
        }
    }
    if (micros.empty()) {
        state.SkipWithError("no call was made");
        return;
    }
    double median = percentile(micros, 0.5);
    double p99 = percentile(micros, 0.99);
    double max = *std::max_element(micros.begin(), micros.end());
    state.counters["median_us"] = median;
    state.counters["p99_us"] = p99;
    state.counters["max_us"] = max;
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["code10"] = static_cast<double>(code10);
    runFigures()["share.median"] = median;
    runFigures()["share.p99"] = p99;
}

// The shared run goes first: its clients are forked from this process, which must not yet
// hold the in-process floor's machine and its threads.
BENCHMARK(BM_Share)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Control, kovad, Way::Kovad)
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Control, direct, Way::Direct)
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Control, floor, Way::Floor)
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadByte, kovad, Way::Kovad)
    ->Iterations(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadByte, direct, Way::Direct)
    ->Iterations(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadByte, floor, Way::Floor)
    ->Iterations(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatio("control kovad / direct", "control.kovad", "control.direct", "us");
    printRatio("control kovad / floor", "control.kovad", "control.floor", "us");
    printRatio("read_byte kovad / direct", "read_byte.kovad", "read_byte.direct", "us");
    printRatio("read_byte kovad / floor", "read_byte.kovad", "read_byte.floor", "us");
    printRatio("share p99 / median", "share.p99", "share.median", "us");
    return 0;
}
