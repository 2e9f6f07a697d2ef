// The multipoint firmware in machine time: one control station polls eight tributaries
// that have nothing to send, as fast as the line lets it (restart_timer 0: no pause between
// rounds). Reported per line speed: polls per second of machine time, the line's
// theoretical rate (one poll transmission and one EOT answer back to back, nothing else on
// the line), and their ratio. The benchmark's own time is what one simulated second costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/bsc/FrameEncoder.h"
#include "sim/firmware/MultipointEngine.h"
#include "sim/line/Line.h"

namespace {

using namespace kova;
using namespace kova::sim::bscv2;
using protocol::BscConfig;
namespace bscparam = protocol::bscparam;
namespace opstat = protocol::opstat;

constexpr unsigned kTributaries = 8;
constexpr uint8_t kDevice = 0x40;

uint8_t pollAddress(unsigned i) {
    return static_cast<uint8_t>(0xC1 + i);  // EBCDIC A..H
}

// One card's firmware pieces on its end of the line.
struct End {
    FirmwareSettings settings;
    Modem modem;
    Statistics stats;
    NotifyEvents events;
    StationTable table{false};
    std::unique_ptr<MultipointEngine> engine;

    End(const FirmwareSettings &s, sim::line::LinePort &port) : settings(s), modem(port, false, 0) {
        port.attach();
        modem.start(0);
        engine = std::make_unique<MultipointEngine>(settings, port, modem, stats, events, table);
    }
};

struct PolledLine {
    std::unique_ptr<sim::line::Line> line;
    std::vector<std::unique_ptr<End>> ends;  // [0] the control station
    uint64_t nowUs = 0;                      // machine time

    explicit PolledLine(uint32_t bps) {
        sim::LineConfig config;
        config.name = "mp";
        config.ends = {"p"};
        config.clockBps = bps;
        for (unsigned i = 0; i < kTributaries; ++i) {
            std::string end = "t";
            end += std::to_string(i);
            config.ends.push_back(std::move(end));
        }
        line = std::make_unique<sim::line::Line>(config);
        BscConfig record = BscConfig::defaults();
        record.set(bscparam::kLineSpeedNumber, 0);  // the line's clock
        record.set(bscparam::kRestartTimer, 0);
        for (unsigned i = 0; i <= kTributaries; ++i) {
            record.set(bscparam::kSecondaryStation, i == 0 ? 0 : 1);
            sim::line::LinePort &port = *line->port(config.ends[i]);
            ends.push_back(std::make_unique<End>(readSettings(record), port));
        }
        uint8_t number = 0;
        for (unsigned i = 0; i < kTributaries; ++i) {
            uint8_t poll = pollAddress(i);
            uint8_t select = static_cast<uint8_t>(poll - 0x60);
            ends[0]->table.add(poll, select, kDevice, true, number);
            ends[i + 1]->table.add(poll, select, kDevice, true, number);
        }
        for (unsigned i = 1; i <= kTributaries; ++i) {
            ends[i]->engine->openLink(0);
        }
        ends[0]->engine->openLink(0);
    }

    void run(uint64_t ms) {
        uint64_t target = nowUs + ms * 1000;
        while (nowUs < target) {
            std::optional<uint64_t> next;
            for (auto &end : ends) {
                std::optional<uint64_t> wake = end->engine->nextWakeup();
                if (wake && (!next || *wake < *next)) {
                    next = wake;
                }
            }
            nowUs = std::max(nowUs, std::min(next.value_or(target), target));
            for (auto &end : ends) {
                end->engine->tick(nowUs);
            }
        }
    }

    uint32_t polls() const { return ends[0]->stats.operational.counters[opstat::kTotalPolls]; }
};

// Line bytes of one poll and its EOT answer with the default record (5 trailing PADs, 2
// additional SYNs): bits on the line per second over bits of one poll exchange.
double theoreticalPollsPerSecond(uint32_t bps) {
    BscConfig record = BscConfig::defaults();
    FirmwareSettings s = readSettings(record);
    bsc::FrameEncoder encoder(s.codeSet, bsc::FrameOptions{1, s.additionalSyns, s.trailingPads});
    std::array<uint8_t, 4> prefix{0xC1, 0xC1, kDevice, kDevice};
    std::size_t bytes =
        encoder.control(bsc::FrameKind::Eot).size() * 2 + encoder.enq(prefix)->size();
    return static_cast<double>(bps) / (8.0 * static_cast<double>(bytes));
}

void BM_MultipointPollRate(benchmark::State &state) {
    uint32_t bps = static_cast<uint32_t>(state.range(0));
    constexpr uint64_t kSecondMs = 1000;
    double pollsPerSecond = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PolledLine line(bps);
        line.run(100);  // the first rounds, before the counting starts
        uint32_t before = line.polls();
        state.ResumeTiming();
        line.run(kSecondMs);
        pollsPerSecond = static_cast<double>(line.polls() - before);
    }
    double theoretical = theoreticalPollsPerSecond(bps);
    state.counters["polls_per_s"] = pollsPerSecond;
    state.counters["line_polls_per_s"] = theoretical;
    state.counters["ratio"] = pollsPerSecond / theoretical;
    state.SetLabel(std::to_string(bps) + " bit/s, " + std::to_string(kTributaries) +
                   " tributaries, simulated time");
}
BENCHMARK(BM_MultipointPollRate)->Arg(9600)->Arg(64000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
