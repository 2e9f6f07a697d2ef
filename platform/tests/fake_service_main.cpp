// kova_test_service: a stand-in service program for the service manager's tests. It binds a
// Unix socket at run/kova/DEVICE under the root, accepts (and at once closes) connections
// until SIGTERM, then removes the socket and ends with status 0.
//
//   DEVICE                          KOVA_TEST_SERVICE_DEVICE, else the program's file name
//                                   as it was started (so a link named "alpha" serves "alpha")
//   KOVA_TEST_SERVICE_EXIT=N        end at once with status N, without binding
//   KOVA_TEST_SERVICE_DELAY_MS=N    wait N ms before binding
//   KOVA_TEST_SERVICE_IGNORE_TERM=1 ignore SIGTERM (only SIGKILL ends it)
//
// It prints "started pid N" first, so that a test can find a program it lost track of.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/Paths.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void onTerm(int) {
    stopRequested = 1;
}

std::string setting(const char *name) {
    const char *value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

int main(int, char **argv) {
    std::printf("started pid %d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    if (std::string code = setting("KOVA_TEST_SERVICE_EXIT"); !code.empty()) {
        std::printf("ending at once with status %s\n", code.c_str());
        return std::atoi(code.c_str());
    }
    if (setting("KOVA_TEST_SERVICE_IGNORE_TERM") == "1") {
        ::signal(SIGTERM, SIG_IGN);
    } else {
        struct sigaction action {};
        action.sa_handler = onTerm;
        ::sigaction(SIGTERM, &action, nullptr);
    }
    if (std::string delay = setting("KOVA_TEST_SERVICE_DELAY_MS"); !delay.empty()) {
        ::usleep(static_cast<useconds_t>(std::atoi(delay.c_str())) * 1000);
    }
    std::string device = setting("KOVA_TEST_SERVICE_DEVICE");
    if (device.empty()) {
        device = std::filesystem::path(argv[0]).filename().string();
    }
    kova::platform::paths::ensureRunDir();
    const std::string path = kova::platform::paths::deviceSocket(device).string();

    int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (server < 0 || path.size() >= sizeof address.sun_path) {
        std::printf("cannot create the socket %s\n", path.c_str());
        return 2;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    if (::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(server, 16) != 0) {
        std::printf("cannot bind %s: %s\n", path.c_str(), std::strerror(errno));
        return 2;
    }
    std::printf("serving %s\n", path.c_str());
    std::fflush(stdout);
    while (!stopRequested) {
        struct pollfd ready = {server, POLLIN, 0};
        if (::poll(&ready, 1, 50) > 0) {
            int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                ::close(client);
            }
        }
    }
    ::close(server);
    ::unlink(path.c_str());
    std::printf("stopped\n");
    return 0;
}
