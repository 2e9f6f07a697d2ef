// kovasim: serves the simulated machine a machine file describes to every bus client under
// the system root, and `kovasim ctl ...` looks into a running one.
#include <signal.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "hw/SimClientBus.h"
#include "kova/Version.h"
#include "platform/DeviceServer.h"
#include "platform/Paths.h"
#include "platform/SystemFolder.h"
#include "platform/SystemGroup.h"
#include "sim/MachineCtl.h"
#include "sim/MachineFile.h"
#include "sim/MachineService.h"
#include "sim/ProcessorThread.h"

namespace {

namespace fs = std::filesystem;
using namespace kova;

// A signal handler is handed nothing but the signal number, so the server is reached through this
// global. serve() sets it once the socket listens and clears it before the server is destroyed;
// null means there is nothing to stop.
platform::DeviceServer *runningServer = nullptr;

// Asks the server to stop and leaves the rest to serve(), where server.serve() then returns and
// the shutdown runs outside the handler.
void onSignal(int) {
    if (runningServer != nullptr) {
        runningServer->stop();
    }
}

int fail(const std::string &message) {
    std::cerr << "kovasim: " << message << "\n";
    return 1;
}

// Base 0 lets the prefix choose the base: "256" is 256, "0x100" is also 256 and "010" is 8. Empty
// or non-numeric text makes stoul throw, which ends in nullopt like the refusals below.
std::optional<uint32_t> number(const std::string &text) {
    try {
        size_t used = 0;
        unsigned long value = std::stoul(text, &used, 0);
        // "12k" converts to 12 with used at 2 of 3 characters and is refused. unsigned long may be
        // wider than 32 bits, so the range is tested before the cast could drop bits.
        if (used == text.size() && value <= 0xFFFFFFFFul) {
            return static_cast<uint32_t>(value);
        }
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

int serve(const fs::path &machineFile) {
    auto config = sim::loadMachineFile(machineFile);
    if (!config) {
        return fail(config.error().message);
    }
    fs::path dir = platform::paths::machineDir();
    if (auto run = platform::paths::makeRunDir(); !run) {
        return fail(run.error().message);
    }
    if (auto made = platform::paths::ensureSystemFolder(dir); !made) {
        return fail(made.error().message);
    }
    // A socket that opens means another process is serving this directory. The test comes before
    // Machine::create(), which is handed that same directory's memory file.
    if (platform::DeviceHandle::openPath(hw::machineSocket(dir).string())) {
        return fail("a machine already runs in " + dir.string());
    }
    auto machine = sim::Machine::create(*config, {hw::machineMemory(dir), {}});
    if (!machine) {
        return fail(machine.error().message);
    }
    // Members of the group are the bus clients; failing to hand it over leaves the memory
    // to its owner.
    platform::giveToSystemGroup(hw::machineMemory(dir));
    // The server's callbacks hold this service by reference and the service is given the machine,
    // so the declaration order matters: locals are destroyed in reverse, the server before the
    // service and the machine last.
    sim::MachineService service(**machine);
    platform::DeviceServer server(
        [&](platform::ClientId client, const platform::DeviceRequest &request) {
            return service.handle(client, request);
        },
        [&](platform::ClientId client) { service.disconnected(client); });
    if (auto created = server.create(); !created) {
        return fail(created.error().message);
    }
    if (auto bound = server.bindAt(hw::machineSocket(dir)); !bound) {
        return fail(bound.error().message);
    }
    if (auto listening = server.listen(); !listening) {
        return fail(listening.error().message);
    }
    sim::ProcessorThread processors(**machine);
    // Set before the handlers are installed, so the first signal caught already finds a server to
    // stop.
    runningServer = &server;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::cout << "kovasim: serving " << machineFile.string() << " in " << dir.string() << " ("
              << config->isaCards.size() << " ISA cards, " << config->t440Cards.size()
              << " T440 cards)" << std::endl;
    server.serve();
    // From here a late signal finds null instead of a server about to go out of scope.
    runningServer = nullptr;
    // The processors run on the arena, so they stop before its file is removed.
    processors.stop();
    // With an error code remove() does not throw, so a file that is already gone does not spoil an
    // orderly exit.
    std::error_code ec;
    fs::remove(hw::machineMemory(dir), ec);
    return 0;
}

int print(const platform::Result<std::string> &text) {
    if (!text) {
        return fail(text.error().message);
    }
    std::cout << *text;
    return 0;
}

}  // namespace

// Parses the command line, then tests the subcommands one by one; a CLI::App converts to true when
// it was given. ctl demands a subcommand of its own, so only a command line without ctl gets as
// far as serve().
int main(int argc, char **argv) {
    CLI::App app{"kovasim: the simulated machine with the KOVA cards plugged in"};
    app.set_version_flag("--version", std::string("kovasim ") + kova::kVersion);
    std::string machineFile;
    app.add_option("--machine", machineFile, "the machine file to serve")->check(CLI::ExistingFile);

    CLI::App *ctl = app.add_subcommand("ctl", "look into the machine that runs under KOVA_ROOT");
    ctl->require_subcommand(1);
    CLI::App *cards = ctl->add_subcommand("cards", "list the cards: processor, window and page");
    CLI::App *dump = ctl->add_subcommand("dump", "dump a card's memory");
    // Kept as text so that number() can accept hexadecimal; `ctl dump a` alone asks for 256 bytes
    // from offset 0.
    std::string card, offsetText = "0", lengthText = "256";
    dump->add_option("card", card, "card name, a T440 CPU as NAME.A or NAME.B")->required();
    dump->add_option("offset", offsetText, "card offset (0x for hexadecimal)");
    dump->add_option("length", lengthText, "number of bytes");
    CLI::App *strays = ctl->add_subcommand("strays", "count stray accesses since the start");
    CLI::App *tcpEnds = ctl->add_subcommand(
        "tcp", "list the line ends that are TCP connections: state, peer, counts");
    CLI::App *line = ctl->add_subcommand("line", "cut or mend a line, or set its bit error rate");
    std::string lineName, lineAction, lineRate;
    line->add_option("line", lineName, "the line's name, as in its [line.NAME] section")
        ->required();
    line->add_option("action", lineAction, "cut | mend | error-rate")
        ->required()
        ->check(CLI::IsMember({"cut", "mend", "error-rate"}));
    line->add_option("rate", lineRate, "with error-rate: the probability that a bit is corrupted");
    CLI::App *modem = ctl->add_subcommand("modem", "hold DCD or CTS low at one end of a line");
    std::string modemEnd, modemSignal, modemState;
    modem->add_option("end", modemEnd, "the end, a card name or NAME.A / NAME.B")->required();
    modem->add_option("signal", modemSignal, "dcd | cts")
        ->required()
        ->check(CLI::IsMember({"dcd", "cts"}));
    modem->add_option("state", modemState, "low | follow")
        ->required()
        ->check(CLI::IsMember({"low", "follow"}));

    CLI::App *capture =
        ctl->add_subcommand("capture", "write every frame crossing a line into a pcap file");
    std::string captureLine, captureTarget;
    capture->add_option("line", captureLine, "the line's name, as in its [line.NAME] section")
        ->required();
    capture->add_option("file", captureTarget, "the capture file, or stop")->required();

    CLI11_PARSE(app, argc, argv);

    fs::path dir = kova::platform::paths::machineDir();
    if (*cards) {
        return print(kova::sim::ctl::cards(dir));
    }
    if (*dump) {
        auto offset = number(offsetText);
        auto length = number(lengthText);
        if (!offset || !length) {
            return fail("offset and length must be numbers");
        }
        return print(kova::sim::ctl::dump(dir, card, *offset, *length));
    }
    if (*strays) {
        return print(kova::sim::ctl::strays(dir));
    }
    if (*tcpEnds) {
        return print(kova::sim::ctl::tcpEnds(dir));
    }
    if (*line) {
        kova::platform::Status done;
        if (lineAction == "error-rate") {
            char *end = nullptr;
            double rate = std::strtod(lineRate.c_str(), &end);
            // strtod stops at the first character it cannot use, so "0.1x" leaves end at the x.
            // Empty text leaves end on the terminator, which looks like success, hence the
            // separate test.
            if (lineRate.empty() || *end != '\0') {
                return fail("error-rate needs a probability from 0 to 1");
            }
            done = kova::sim::ctl::setErrorRate(dir, lineName, rate);
        } else {
            done = kova::sim::ctl::cutLine(dir, lineName, lineAction == "cut");
        }
        return done ? 0 : fail(done.error().message);
    }
    if (*modem) {
        // The two flags pick the signal and its state: `dcd low` passes false and true, `cts
        // follow` true and false.
        kova::platform::Status done =
            kova::sim::ctl::holdSignal(dir, modemEnd, modemSignal == "cts", modemState == "low");
        return done ? 0 : fail(done.error().message);
    }
    if (*capture) {
        // The word stop is taken as the command; a capture file of that name needs a path such as
        // ./stop.
        kova::platform::Status done =
            captureTarget == "stop" ? kova::sim::ctl::stopCapture(dir, captureLine)
                                    : kova::sim::ctl::startCapture(dir, captureLine, captureTarget);
        return done ? 0 : fail(done.error().message);
    }
    if (machineFile.empty()) {
        return fail("--machine FILE is required (see --help)");
    }
    return serve(machineFile);
}
