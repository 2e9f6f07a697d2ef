#include "driver/kovad/Daemon.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "driver/Driver.h"
#include "hw/Bus.h"
#include "platform/DeviceServer.h"
#include "platform/NamedMutex.h"
#include "platform/Paths.h"
#include "platform/Privileges.h"

namespace kova::driver {

namespace {

// The device as the daemon provides it: the device socket is the device, binding it at its
// name is the link.
class SocketDeviceHost : public DeviceHost {
public:
    explicit SocketDeviceHost(Driver &driver) : driver_(driver) {}

    platform::Status createDevice() override {
        // Each connection is one handle of the device; closing it gives back what it held.
        server_ = std::make_unique<platform::DeviceServer>(
            [this](platform::ClientId client, const platform::DeviceRequest &request) {
                return driver_.KdvrDispatchIoctl(client, request);
            },
            [this](platform::ClientId client) { driver_.KdvrDispatchClose(client); });
        return server_->create();
    }
    platform::Status createSymbolicLink() override {
        if (auto runDir = platform::paths::makeRunDir(); !runDir) {
            return runDir.error();
        }
        return server_->bindAt(platform::paths::deviceSocket("kova"));
    }
    void deleteSymbolicLink() override {}  // the socket goes with the device
    void deleteDevice() override { server_.reset(); }

    platform::DeviceServer *server() { return server_.get(); }

private:
    Driver &driver_;
    std::unique_ptr<platform::DeviceServer> server_;
};

platform::DeviceServer *runningServer = nullptr;

void onStopSignal(int) {
    if (runningServer != nullptr) {
        runningServer->stop();
    }
}

// Detaching: the parent waits until the child's start has succeeded or failed, so its exit
// status tells the caller whether the driver runs.
int detachAndWait(int &readyFd) {
    int fds[2];
    if (::pipe(fds) != 0) {
        std::perror("kovad: pipe");
        return 1;
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("kovad: fork");
        return 1;
    }
    if (pid > 0) {
        ::close(fds[1]);
        char state = 0;
        ssize_t n = ::read(fds[0], &state, 1);
        return n == 1 && state == 'R' ? 0 : 1;
    }
    ::close(fds[0]);
    ::setsid();
    readyFd = fds[1];
    return -1;  // the child goes on
}

void tellParent(int &readyFd, char state) {
    if (readyFd >= 0) {
        (void)!::write(readyFd, &state, 1);
        ::close(readyFd);
        readyFd = -1;
    }
}

}  // namespace

int runDaemon(const DaemonOptions &options) {
    int readyFd = -1;
    if (options.detach) {
        int status = detachAndWait(readyFd);
        if (status >= 0) {
            return status;
        }
    }
    ::signal(SIGPIPE, SIG_IGN);

    auto bus = hw::openBus();
    if (!bus) {
        std::fprintf(stderr, "kovad: cannot start: the hardware bus is unreachable: %s\n",
                     bus.error().message.c_str());
        tellParent(readyFd, 'F');
        return 1;
    }
    // The lock files of the library's named mutexes exist from the driver's start on.
    for (const char *name : {"ZEPH32zephcontrolmutex", "ZEPH32cardoperationmutex"}) {
        (void)platform::NamedMutex::open(name);
    }

    platform::Registry registry;
    FileLogSink log(platform::paths::driverLogFile().string());
    Driver driver(**bus, registry, log);
    SocketDeviceHost host(driver);
    LoadResult loaded = driver.DriverEntry(host);
    if (!loaded.ok()) {
        std::fprintf(stderr, "kovad: cannot start (status 0x%08X): %s\n", loaded.status,
                     loaded.reason.c_str());
        tellParent(readyFd, 'F');
        return 1;
    }
    // Everything that needs the privilege is open now (the bus's files, the socket): what is
    // left of it goes before the socket admits anyone, and the daemon serves as the system's
    // user where there is one.
    if (auto dropped = platform::dropPrivileges({.rawIo = hw::busKeepsNeedingRawIo()}); !dropped) {
        std::fprintf(stderr, "kovad: cannot start: %s\n", dropped.error().message.c_str());
        driver.KdvrUnloadDriver(host);
        tellParent(readyFd, 'F');
        return 1;
    }
    if (auto listening = host.server()->listen(); !listening) {
        std::fprintf(stderr, "kovad: cannot start: %s\n", listening.error().message.c_str());
        driver.KdvrUnloadDriver(host);
        tellParent(readyFd, 'F');
        return 1;
    }

    runningServer = host.server();
    struct sigaction action{};
    action.sa_handler = onStopSignal;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    tellParent(readyFd, 'R');

    host.server()->serve();

    runningServer = nullptr;
    driver.KdvrUnloadDriver(host);
    return 0;
}

}  // namespace kova::driver
