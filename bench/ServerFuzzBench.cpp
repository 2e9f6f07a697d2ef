// kovad's device socket and kovasim's bus socket under fuzzed requests from several clients
// (random bytes, truncated frames, headers over the limits, bit-flipped frames, valid codes
// with random fields, pipelined batches whose replies are never read), while one
// well-behaved client keeps calling and checks every reply. Each reports the requests sent,
// the well-behaved client's failures (expected 0), the server's peak resident memory
// (VmHWM) and kovasim's stray accesses. A third benchmark feeds mutated machine files to the
// machine-file parser.
//
// Counts: --fuzz_requests=N (default 1 000 000 per socket), --machine_files=N (default
// 100 000); every other flag goes to Google Benchmark.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/protocol/DriverRequests.h"
#include "hw/SimClientBus.h"
#include "hw/SimWire.h"
#include "platform/DeviceClient.h"
#include "platform/DeviceFrame.h"
#include "platform/Paths.h"
#include "sim/MachineFile.h"
#include "tests/support/RunningSystem.h"
#include "tests/support/TempRoot.h"

namespace {

using namespace kova;

uint64_t fuzzRequests = 1000000;
uint64_t machineFiles = 100000;
constexpr int kFuzzClients = 4;

constexpr const char *kMachine =
    "[machine]\npci_buses = 1\n[card.a]\nmodel = T380\nio_port = 0x360\nwindow = 0xD0000\n"
    "[card.b]\nmodel = T440\nbus = 0\nslot = 3\n";

// The process serving a socket, from the peer credentials of a connection to it.
pid_t serverPid(const std::string &path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    pid_t pid = -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0) {
            pid = peer.pid;
        }
    }
    ::close(fd);
    return pid;
}

// The peak resident memory of a process in KiB (VmHWM), or -1.
double peakRssKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6));
        }
    }
    return -1;
}

// One fuzzing client: makes frames of every kind and sends them over a non-blocking
// connection it opens again whenever the server ends it.
class Fuzzer {
  public:
    Fuzzer(std::string path, std::vector<uint32_t> codes, uint32_t seed)
        : path_(std::move(path)), codes_(std::move(codes)), random_(seed) {}
    ~Fuzzer() { disconnect(); }

    // Sends one lot of fuzzed bytes; the number of requests it carried.
    uint64_t step() {
        if (fd_ < 0 && !connect()) {
            return 0;
        }
        switch (random_() % 16) {
            case 0:
                return sendThenClose(randomBytes(1 + random_() % 64));
            case 1: {
                auto frame = validFrame();
                frame.resize(random_() % frame.size());
                return sendThenClose(frame);
            }
            case 2:
                return sendThenClose(oversizedHeader());
            case 3: {
                auto frame = validFrame();
                for (int flips = 1 + random_() % 4; flips > 0; --flips) {
                    frame[random_() % frame.size()] ^= static_cast<uint8_t>(1u << (random_() % 8));
                }
                return sendThenClose(frame);
            }
            case 4: {
                // A pipelined batch whose replies are never read, left behind with the connection.
                std::vector<uint8_t> batch;
                int count = 16 + random_() % 48;
                for (int i = 0; i < count; ++i) {
                    auto frame = validFrame();
                    batch.insert(batch.end(), frame.begin(), frame.end());
                }
                sendAll(batch);
                disconnect();
                return count;
            }
            default: {
                // Valid codes with random fields, pipelined, the replies drained now and then.
                std::vector<uint8_t> batch;
                int count = 1 + random_() % 8;
                for (int i = 0; i < count; ++i) {
                    auto frame = validFrame();
                    batch.insert(batch.end(), frame.begin(), frame.end());
                }
                if (!sendAll(batch)) {
                    disconnect();
                }
                drain();
                return count;
            }
        }
    }

  private:
    bool connect() {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            disconnect();
            std::this_thread::yield();
            return false;
        }
        return true;
    }

    void disconnect() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    // Sends what the socket takes; false when the server held back or ended the connection.
    bool sendAll(const std::vector<uint8_t> &bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    uint64_t sendThenClose(const std::vector<uint8_t> &bytes) {
        sendAll(bytes);
        disconnect();
        return 1;
    }

    void drain() {
        if (fd_ < 0) {
            return;
        }
        uint8_t buffer[65536];
        for (;;) {
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) {
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                disconnect();
            }
            return;
        }
    }

    std::vector<uint8_t> randomBytes(size_t n) {
        std::vector<uint8_t> bytes(n);
        for (auto &b : bytes) {
            b = static_cast<uint8_t>(random_());
        }
        return bytes;
    }

    std::vector<uint8_t> validFrame() {
        platform::DeviceRequest request;
        request.controlCode = codes_[random_() % codes_.size()];
        request.input = randomBytes(random_() % 16);
        // Now and then a field at its extremes: the largest output, a large bulk.
        request.outputLength = random_() % 8 == 0 ? platform::kMaxBufferLength : random_() % 64;
        if (random_() % 32 == 0) {
            request.bulk = randomBytes(random_() % 70000);
        }
        return platform::encodeRequest(request);
    }

    std::vector<uint8_t> oversizedHeader() {
        auto frame = platform::encodeRequest(platform::DeviceRequest{codes_[0], {}, 0, {}});
        uint32_t huge = 0x80000000u | static_cast<uint32_t>(random_());
        std::memcpy(frame.data() + 8 + 4 * (random_() % 3), &huge, 4);
        return frame;
    }

    std::string path_;
    std::vector<uint32_t> codes_;
    std::mt19937 random_;
    int fd_ = -1;
};

struct FuzzOutcome {
    uint64_t requests = 0;
    uint64_t wellBehavedCalls = 0;
    uint64_t wellBehavedFailures = 0;
};

// Runs the fuzzers against path until they have sent `total` requests, while check() is
// called over and over on its own thread; check() answers whether its call came back right.
template <class Check>
FuzzOutcome fuzz(const std::string &path, const std::vector<uint32_t> &codes, uint64_t total,
                 Check check) {
    FuzzOutcome outcome;
    std::atomic<uint64_t> sent{0};
    std::atomic<bool> done{false};
    std::thread wellBehaved([&] {
        while (!done.load()) {
            ++outcome.wellBehavedCalls;
            if (!check()) {
                ++outcome.wellBehavedFailures;
            }
        }
    });
    std::vector<std::thread> fuzzers;
    for (int i = 0; i < kFuzzClients; ++i) {
        fuzzers.emplace_back([&, i] {
            Fuzzer fuzzer(path, codes, 1000 + i);
            while (sent.load(std::memory_order_relaxed) < total) {
                sent.fetch_add(fuzzer.step(), std::memory_order_relaxed);
            }
        });
    }
    for (auto &t : fuzzers) {
        t.join();
    }
    done.store(true);
    wellBehaved.join();
    outcome.requests = sent.load();
    return outcome;
}

void report(benchmark::State &state, const FuzzOutcome &outcome, pid_t server,
            const std::string &strays) {
    state.counters["requests"] = static_cast<double>(outcome.requests);
    state.counters["good_calls"] = static_cast<double>(outcome.wellBehavedCalls);
    state.counters["good_failures"] = static_cast<double>(outcome.wellBehavedFailures);
    state.counters["peak_rss_KiB"] = peakRssKiB(server);
    state.SetLabel("strays: " + strays);
}

// What `kovasim ctl strays` printed, on one line.
std::string oneLine(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    std::replace(text.begin(), text.end(), '\n', ',');
    return text;
}

void BM_KovadFuzzedRequests(benchmark::State &state) {
    testsupport::TempRoot root;
    testsupport::RunningSystem system(root, kMachine);
    if (!system.startDriver()) {
        state.SkipWithError("kovad did not start");
        return;
    }
    const std::string path = platform::paths::deviceSocket("kova").string();
    pid_t kovad = serverPid(path);
    using namespace protocol;
    const std::vector<uint32_t> codes = {IOCTL_KOVA_NULL,          IOCTL_KOVA_READ_BYTE,
                                         IOCTL_KOVA_WRITE_BYTE,    IOCTL_KOVA_READ_PORT,
                                         IOCTL_KOVA_WRITE_PORT,    IOCTL_KOVA_READ_BLOCK,
                                         IOCTL_KOVA_WRITE_BLOCK,   IOCTL_KOVA_GET_CARDS,
                                         IOCTL_KOVA_REGISTER_CARD, IOCTL_KOVA_DEREGISTER_CARD,
                                         IOCTL_KOVA_ZERO_WINDOW,   0x220000u + 4u * 99};
    auto handle = platform::DeviceHandle::open("kova");
    if (!handle) {
        state.SkipWithError("cannot open kovad's device");
        return;
    }
    uint32_t counter = 0;
    // The null request answers its four input bytes.
    auto check = [&] {
        ++counter;
        std::vector<uint8_t> input(4);
        std::memcpy(input.data(), &counter, 4);
        auto reply = handle->control(platform::DeviceRequest{IOCTL_KOVA_NULL, input, 4, {}});
        return reply.ok() && reply->status == 0 && reply->output == input;
    };
    FuzzOutcome outcome;
    for (auto _ : state) {
        outcome = fuzz(path, codes, fuzzRequests, check);
    }
    report(state, outcome, kovad, oneLine(system.ctl({"strays"})));
}

void BM_KovasimBusFuzzedRequests(benchmark::State &state) {
    testsupport::TempRoot root;
    testsupport::RunningSystem system(root, kMachine);
    const std::string path = hw::machineSocket(platform::paths::machineDir()).string();
    pid_t kovasim = serverPid(path);
    namespace wire = hw::simwire;
    const std::vector<uint32_t> codes = {wire::kPortRead,     wire::kPortWrite, wire::kDeviceRead,
                                         wire::kDeviceWrite,  wire::kPciConfig, wire::kTranslate,
                                         wire::kCheckMapping, wire::kClaim,     wire::kListCards,
                                         wire::kDumpMemory,   wire::kStrays,    0x77};
    auto handle = platform::DeviceHandle::openPath(path);
    if (!handle) {
        state.SkipWithError("cannot open kovasim's bus");
        return;
    }
    // The card list depends on the machine file only: every answer is the first one.
    auto listCards = [&] {
        return handle->control(platform::DeviceRequest{wire::kListCards, {}, 4096, {}});
    };
    auto first = listCards();
    if (!first || first->status != 0) {
        state.SkipWithError("kovasim does not list its cards");
        return;
    }
    auto check = [&] {
        auto reply = listCards();
        return reply.ok() && reply->status == 0 && reply->output == first->output;
    };
    FuzzOutcome outcome;
    for (auto _ : state) {
        outcome = fuzz(path, codes, fuzzRequests, check);
    }
    report(state, outcome, kovasim, oneLine(system.ctl({"strays"})));
}

// Mutations of valid machine files: bytes flipped, dropped, repeated and inserted, lines
// swapped, values replaced by extreme ones.
std::string mutate(const std::string &seed, std::mt19937 &random) {
    static const char *const pieces[] = {"[card.",    "]\n",       "model = ",
                                         "T440",      "T380",      "io_port = ",
                                         "0x",        "window =",  "\n",
                                         "=",         "slot = 99", "bus = 4294967296",
                                         "[machine]", "#",         "FFFFFFFFFFFFFFFFFFFF",
                                         "-1",        "[",         ";"};
    std::string text = seed;
    for (int edits = 1 + random() % 6; edits > 0; --edits) {
        size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        switch (random() % 6) {
            case 0:
                if (!text.empty() && at < text.size()) {
                    text[at] = static_cast<char>(text[at] ^ (1u << (random() % 8)));
                }
                break;
            case 1:
                text.erase(at, random() % 16);
                break;
            case 2:
                text.insert(at, pieces[random() % std::size(pieces)]);
                break;
            case 3:
                text.insert(at, text.substr(random() % (text.size() + 1), random() % 40));
                break;
            case 4:
                text.insert(at, 1, static_cast<char>(random()));
                break;
            default:
                text.insert(at,
                            std::string(random() % 3000, static_cast<char>('0' + random() % 10)));
                break;
        }
    }
    return text;
}

void BM_MachineFileMutations(benchmark::State &state) {
    const std::string seeds[] = {
        kMachine, "[card.a]\nmodel = T380\nio_port = 0x360\nwindow = 0xD0000\n",
        "# two cards\n[machine]\npci_buses = 2\n[card.x]\nmodel = T440\nbus = 1\n"
        "slot = 5\n[card.y]\nmodel = T320\nio_port = 0x300\nwindow = 0xC8000\n"};
    std::mt19937 random(42);
    uint64_t accepted = 0;
    uint64_t refused = 0;
    uint64_t thrown = 0;
    for (auto _ : state) {
        for (uint64_t i = 0; i < machineFiles; ++i) {
            std::string text = mutate(seeds[i % std::size(seeds)], random);
            try {
                auto parsed = sim::parseMachineFile(text, "fuzz.machine");
                ++(parsed ? accepted : refused);
            } catch (...) {
                ++thrown;
            }
        }
    }
    state.counters["files"] = static_cast<double>(accepted + refused + thrown);
    state.counters["accepted"] = static_cast<double>(accepted);
    state.counters["refused"] = static_cast<double>(refused);
    state.counters["thrown"] = static_cast<double>(thrown);
}

}  // namespace

BENCHMARK(BM_KovadFuzzedRequests)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_KovasimBusFuzzedRequests)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_MachineFileMutations)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv) {
    // Takes this program's own counts out of the arguments before Google Benchmark sees them.
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--fuzz_requests=", 0) == 0) {
            fuzzRequests = std::stoull(arg.substr(16));
        } else if (arg.rfind("--machine_files=", 0) == 0) {
            machineFiles = std::stoull(arg.substr(16));
        } else {
            rest.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
