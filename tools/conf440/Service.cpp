/*
 * Brings the service up step by step and then serves on the calling thread until a signal stops
 * it. Each step that can fail returns early through cannotStart, so nothing is served half set up.
 * The signal handler and runService share one pointer to the server, which is null outside the
 * listening and serving phase.
 */
#include "tools/conf440/Service.h"

#include <signal.h>

#include <cstdio>

#include "platform/DeviceServer.h"
#include "platform/Paths.h"
#include "tools/conf440/CardScan.h"

namespace kova::conf440 {

namespace {

platform::DeviceServer *runningServer = nullptr;

void onStopSignal(int) {
    if (runningServer != nullptr) {
        runningServer->stop();
    }
}

int cannotStart(const std::string &reason) {
    std::fprintf(stderr, "conf440: cannot start: %s\n", reason.c_str());
    return 1;
}

}  // namespace

int runService() {
    ::signal(SIGPIPE, SIG_IGN);
    auto bus = hw::openBus();
    if (!bus) {
        return cannotStart("the hardware bus is unreachable: " + bus.error().message);
    }
    // Requests are carried out one at a time on the serving thread, so the bus needs no lock.
    platform::DeviceServer server([&](platform::ClientId, const platform::DeviceRequest &request) {
        return answerRequest(**bus, request);
    });
    if (auto created = server.create(); !created) {
        return cannotStart(created.error().message);
    }
    // The run directory must exist before bindAt, because the socket is created inside it.
    if (auto runDir = platform::paths::makeRunDir(); !runDir) {
        return cannotStart(runDir.error().message);
    }
    if (auto bound = server.bindAt(platform::paths::deviceSocket("CONF440")); !bound) {
        return cannotStart(bound.error().message);
    }
    // Set before the handlers are installed, so the first signal already finds a server to stop.
    runningServer = &server;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    if (auto listening = server.listen(); !listening) {
        runningServer = nullptr;
        return cannotStart(listening.error().message);
    }
    server.serve();
    // The server is a local of this function, so the pointer must not outlive it.
    runningServer = nullptr;
    return 0;
}

}  // namespace kova::conf440
