// Text between pairs of cards over lines at 10 Mbit/s, through the library and kovad.
//
// Eight T440 cards (one CPU each) on four lines, each line clocked at 10 Mbit/s (the machine
// file's clock_bps; the configuration record's line_speed_number 0 takes the line's clock)
// with max_data_frame_size 4000. kovasim and kovad run as their own processes; the cards are
// loaded with the code loader's own sequence before the runs.
//
//   pairs/1  one pair: a writer process sends kBlocks text blocks of 4000 bytes with
//            BSC_WRITE on one card (keeping the transmit queue full: a full queue is waited
//            out and the block written again), and a reader process takes them with BSC_READ
//            on the other card and checks each one: its length, its bsc_flags (normal text
//            ending with ETX) and every byte, which carry the block's number.
//   pairs/4  the four pairs at once, eight processes.
//
// Counters: blocks_per_s (intact blocks of every pair over the time from the start signal to
// the last block read), per_pair (the same for each pair's own blocks and end time, averaged),
// line_blocks_per_s (the line's theoretical rate, below), ratio (per_pair over it), failed
// (blocks that did not arrive intact or in order, writes refused or given up), full_waits
// and empty_reads (how often a writer found the queue full and a reader found nothing).
// While a queue is full or empty the process waits 100 us before it asks again, so that the
// two processors are left to kovad, kovasim and the other clients.
//
// After the run the program prints one pair against the line's rate and the four pairs
// together against one pair, from the figures of the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/CardLoads.h"
#include "bench/RunFigures.h"
#include "common/protocol/CommandBlock.h"
#include "common/protocol/Commands.h"
#include "common/protocol/ReturnCodes.h"
#include "lib/Library.h"
#include "lib/include/vexa32mc.h"
#include "sim/bsc/FrameEncoder.h"
#include "sim/firmware/FirmwareSettings.h"
#include "sim/firmware/Notify.h"
#include "tests/support/RunningSystem.h"
#include "tests/support/TempRoot.h"
#include "tools/galvor/VexaCardApi.h"

namespace {

using namespace kova;
using Steady = std::chrono::steady_clock;
namespace bscparam = protocol::bscparam;
namespace returncode = protocol::returncode;

constexpr unsigned kPairs = 4;
constexpr uint32_t kLineBps = 10000000;
constexpr std::size_t kBlockSize = 4000;
constexpr unsigned kBlocks = 500;
constexpr auto kIdleWait = std::chrono::microseconds(100);
constexpr auto kRunLimit = std::chrono::seconds(60);

// Cards 2p (writer) and 2p+1 (reader) are the ends of line p: T440 cards in slots 1 to 8 of
// PCI bus 0, one CPU each.
std::string machineFile() {
    std::string text = "[machine]\npci_buses = 1\n";
    for (unsigned card = 0; card < 2 * kPairs; ++card) {
        text += "\n[card.c" + std::to_string(card) +
                "]\nmodel = T440\nbus = 0\nslot = " + std::to_string(card + 1) + "\ncpus = 1\n";
    }
    for (unsigned pair = 0; pair < kPairs; ++pair) {
        text += "\n[line.l" + std::to_string(pair) + "]\nends = c" + std::to_string(2 * pair) +
                ".A, c" + std::to_string(2 * pair + 1) +
                ".A\nclock_bps = " + std::to_string(kLineBps) + "\n";
    }
    return text;
}

// The default record, with the line's clock and the longest block the record allows.
protocol::BscConfig lineRecord() {
    protocol::BscConfig record = protocol::BscConfig::defaults();
    record.set(bscparam::kLineSpeedNumber, 0);
    record.set(bscparam::kMaxDataFrameSize, kBlockSize);
    return record;
}

// Line bytes of one block in the steady state, with the record's framing: the writer's
// queue never runs dry, so after the first bid every transmission on the line is either a
// text block (one PAD, two SYNs and the record's additional SYNs, STX, the 4000 characters,
// ETX, the CRC-16, the record's trailing PADs) or its acknowledgement (the same PAD, SYNs
// and trailing PADs around DLE ACK0 or DLE ACK1). Every byte is 8 bits on a synchronous
// line, so the line's best block rate is its bit rate over 8 × (text bytes + ack bytes).
struct LineTheory {
    std::size_t textBytes = 0;
    std::size_t ackBytes = 0;
    double blocksPerSecond = 0;
};

LineTheory lineTheory() {
    const sim::bscv2::FirmwareSettings s = sim::bscv2::readSettings(lineRecord());
    const bsc::FrameEncoder encoder(s.codeSet,
                                    bsc::FrameOptions{1, s.additionalSyns, s.trailingPads});
    const std::vector<uint8_t> text(kBlockSize, 0xC1);
    LineTheory theory;
    theory.textBytes = encoder.text(bsc::TextBlock{text}, protocol::TextEnd::Etx)->size();
    theory.ackBytes = encoder.control(bsc::FrameKind::Ack1).size();
    theory.blocksPerSecond =
        kLineBps / (8.0 * static_cast<double>(theory.textBytes + theory.ackBytes));
    return theory;
}

// The characters of the blocks: EBCDIC letters and digits, none of them a control character.
constexpr std::array<uint8_t, 36> kCharacters{0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,
                                              0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9,
                                              0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xF0,
                                              0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9};

// Block `index` of a pair: its number in six EBCDIC digits, then a pattern that shifts with
// the number and the pair, so that a block lost, repeated or from another line is noticed.
std::array<uint8_t, kBlockSize> blockText(unsigned pair, unsigned index) {
    std::array<uint8_t, kBlockSize> text{};
    unsigned number = index;
    for (int i = 5; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = static_cast<uint8_t>(0xF0 + number % 10);
        number /= 10;
    }
    for (std::size_t i = 6; i < kBlockSize; ++i) {
        text[i] = kCharacters[(i * 7 + index * 13 + pair * 5) % kCharacters.size()];
    }
    return text;
}

// kovasim with the eight cards, kovad, and every card loaded with its link open.
struct Processes {
    testsupport::TempRoot root;
    std::unique_ptr<testsupport::RunningSystem> system;
    std::string failure;

    Processes() {
        std::vector<unsigned> cards;
        for (unsigned card = 0; card < 2 * kPairs; ++card) {
            cards.push_back(card);
            if (!bench::configureT440Cpu(card, 0, card + 1, 0)) {
                failure = "the registry could not be written";
                return;
            }
        }
        if (!bench::configureLoads(root / "cfg", cards, lineRecord(), 5)) {
            failure = "kova.ini or the configuration files could not be written";
            return;
        }
        system = std::make_unique<testsupport::RunningSystem>(root, machineFile());
        if (!system->startDriver()) {
            failure = "kovad did not start: " + system->driverOutput();
            return;
        }
        vexa::reloadLibrary();
        galvor::VexaCardApi library;
        if (library.setup() != 1) {
            failure = "the driver could not be opened";
            return;
        }
        for (unsigned card : cards) {
            std::string lines;
            if (!bench::loadCard(galvor::galvor440(), library, static_cast<uint8_t>(card), lines)) {
                failure = "card " + std::to_string(card) + " did not load:\n" + lines;
                break;
            }
        }
        for (unsigned card = 0; failure.empty() && card < 2 * kPairs; ++card) {
            if (!waitLinkOpen(card)) {
                failure = "the link of card " + std::to_string(card) + " did not open";
            }
        }
        library.cleanup();
    }

    // Registers the card and waits (five seconds at most) until LINK_STATUS says the link is
    // open with the line free.
    static bool waitLinkOpen(unsigned card) {
        if (VEXARegisterCard(static_cast<uint8_t>(card)) == 0) {
            return false;
        }
        const auto until = Steady::now() + std::chrono::seconds(5);
        bool open = false;
        while (!open && Steady::now() < until) {
            protocol::CommandBlock block;
            block.setCommand(protocol::command::kLinkStatus);
            open = VEXAControl(block.raw(), static_cast<int>(card)) == returncode::kOk &&
                   block.length() > 0 && block.data()[0] == 1;
            if (!open) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        VEXADeregisterCard(static_cast<uint8_t>(card));
        return open;
    }
};

// What one client process reports to the benchmark.
struct ClientReport {
    uint32_t blocks = 0;  // blocks written, or read intact
    uint32_t failed = 0;
    uint32_t waits = 0;  // full queue (writer) or nothing to read (reader)
    int64_t endNs = 0;   // steady clock, when the last block was written or read
};

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch())
        .count();
}

void writeBlocks(unsigned pair, int card, Steady::time_point limit, ClientReport &report) {
    protocol::CommandBlock block;
    for (unsigned index = 0; index < kBlocks && Steady::now() < limit; ++index) {
        const auto text = blockText(pair, index);
        for (;;) {
            block.setCommand(protocol::command::kBscWrite);
            block.setStation(0);
            block.setBscFlags(0);
            block.setPayload(text);
            const uint8_t code = VEXAControl(block.raw(), card);
            const bool replied =
                code == returncode::kOk || code == returncode::kTransmitBuffersFull;
            if (replied && (block.notify() & sim::bscv2::notify::kTransmitDiscard)) {
                ++report.failed;  // the firmware gave an earlier block up
            }
            if (code == returncode::kOk) {
                ++report.blocks;
                break;
            }
            if (code != returncode::kTransmitBuffersFull || Steady::now() >= limit) {
                ++report.failed;
                break;
            }
            ++report.waits;
            std::this_thread::sleep_for(kIdleWait);
        }
    }
    report.endNs = nowNs();
}

void readBlocks(unsigned pair, int card, Steady::time_point limit, ClientReport &report) {
    protocol::CommandBlock block;
    unsigned index = 0;
    while (index < kBlocks && Steady::now() < limit) {
        block.setCommand(protocol::command::kBscRead);
        block.setStation(0);
        block.setLength(0);
        const uint8_t code = VEXAControl(block.raw(), card);
        if (code == returncode::kNoTextAvailable) {
            ++report.waits;
            std::this_thread::sleep_for(kIdleWait);
            continue;
        }
        if (code != returncode::kOk) {
            ++report.failed;
            std::this_thread::sleep_for(kIdleWait);
            continue;
        }
        const auto expected = blockText(pair, index);
        const auto got = block.payload();
        if (block.bscFlags() == 0 &&
            std::equal(got.begin(), got.end(), expected.begin(), expected.end())) {
            ++report.blocks;
        } else {
            ++report.failed;
        }
        ++index;
    }
    report.failed += kBlocks - index;  // blocks that never came
    report.endNs = nowNs();
}

// One client process: sets the library up on its card, empties the card's queues, says it is
// ready on `ready`, waits until `go` is closed, moves the blocks and writes its report on
// `out`.
[[noreturn]] void runClient(unsigned pair, bool writer, int ready, int go, int out) {
    vexa::reloadLibrary();
    ClientReport report;
    const int card = static_cast<int>(2 * pair + (writer ? 0 : 1));
    const bool registered = VEXASetup() == 1 && VEXARegisterCard(static_cast<uint8_t>(card)) != 0;
    if (registered) {
        protocol::CommandBlock flush;
        flush.setCommand(protocol::command::kFlushBscTextBuffers);
        VEXAControl(flush.raw(), card);
    }
    char byte = 1;
    bool ok = ::write(ready, &byte, 1) == 1;
    (void)::read(go, &byte, 1);  // returns when the benchmark closes its end
    if (registered) {
        const auto limit = Steady::now() + kRunLimit;
        if (writer) {
            writeBlocks(pair, card, limit, report);
        } else {
            readBlocks(pair, card, limit, report);
        }
        VEXADeregisterCard(static_cast<uint8_t>(card));
        VEXACleanup();
    } else {
        report.failed = kBlocks;
        report.endNs = nowNs();
    }
    ok = ok && ::write(out, &report, sizeof report) == sizeof report;
    ::_exit(ok ? 0 : 1);
}

using bench::printRatio;
using bench::runFigures;

void BM_LinePairs(benchmark::State &state) {
    const unsigned pairs = static_cast<unsigned>(state.range(0));
    static Processes processes;
    if (!processes.failure.empty()) {
        state.SkipWithError(processes.failure.c_str());
        return;
    }
    ::unsetenv("KOVA_DIRECT");
    ::setenv("KOVA_ROOT", processes.root.path().c_str(), 1);
    const LineTheory theory = lineTheory();
    double aggregate = 0;
    double perPair = 0;
    uint64_t failed = 0;
    uint64_t fullWaits = 0;
    uint64_t emptyReads = 0;
    for (auto _ : state) {
        int ready[2];
        int go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        struct Client {
            pid_t pid;
            int out;
            unsigned pair;
            bool writer;
        };
        std::vector<Client> clients;
        for (unsigned pair = 0; pair < pairs; ++pair) {
            for (bool writer : {true, false}) {
                int out[2];
                if (::pipe(out) != 0) {
                    state.SkipWithError("pipe failed");
                    return;
                }
                const pid_t pid = ::fork();
                if (pid == 0) {
                    ::close(ready[0]);
                    ::close(go[1]);
                    ::close(out[0]);
                    runClient(pair, writer, ready[1], go[0], out[1]);
                }
                ::close(out[1]);
                clients.push_back({pid, out[0], pair, writer});
            }
        }
        ::close(ready[1]);
        ::close(go[0]);
        char byte;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            (void)::read(ready[0], &byte, 1);
        }
        ::close(ready[0]);
        const int64_t startNs = nowNs();
        ::close(go[1]);  // every client starts now

        int64_t lastNs = startNs;
        double pairRates = 0;
        uint64_t intact = 0;
        for (const Client &client : clients) {
            ClientReport report;
            if (::read(client.out, &report, sizeof report) != sizeof report) {
                report.failed = kBlocks;
                report.endNs = nowNs();
            }
            ::close(client.out);
            int status = 0;
            ::waitpid(client.pid, &status, 0);
            failed += report.failed;
            if (client.writer) {
                fullWaits += report.waits;
            } else {
                emptyReads += report.waits;
                lastNs = std::max(lastNs, report.endNs);
                intact += report.blocks;
                pairRates += report.blocks / (static_cast<double>(report.endNs - startNs) * 1e-9);
            }
        }
        const double seconds = static_cast<double>(lastNs - startNs) * 1e-9;
        aggregate = static_cast<double>(intact) / seconds;
        perPair = pairRates / pairs;
        state.SetIterationTime(seconds);
    }
    state.counters["blocks_per_s"] = aggregate;
    state.counters["per_pair"] = perPair;
    state.counters["line_blocks_per_s"] = theory.blocksPerSecond;
    state.counters["ratio"] = perPair / theory.blocksPerSecond;
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["full_waits"] = static_cast<double>(fullWaits);
    state.counters["empty_reads"] = static_cast<double>(emptyReads);
    state.SetLabel(std::to_string(pairs) + " x " + std::to_string(kBlocks) + " blocks, text " +
                   std::to_string(theory.textBytes) + " B + ack " +
                   std::to_string(theory.ackBytes) + " B at 10 Mbit/s");
    runFigures()["pairs" + std::to_string(pairs)] = aggregate;
    runFigures()["theory"] = theory.blocksPerSecond;
}

BENCHMARK(BM_LinePairs)
    ->Arg(1)
    ->Arg(kPairs)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatio("one pair / line theory", "pairs1", "theory", "blocks/s");
    printRatio("four pairs / one pair", "pairs4", "pairs1", "blocks/s");
    return 0;
}
