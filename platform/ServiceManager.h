#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"
#include "platform/Result.h"

namespace kova::platform {

namespace winerror {
// A service's program ended before it came up.
inline constexpr uint32_t kProcessAborted = 1067;
}  // namespace winerror

// The key under HKEY_LOCAL_MACHINE that holds one subkey per service.
inline constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services";

struct ServiceConfig {
    uint32_t type = 1;          // 1 kernel driver
    uint32_t start = 2;         // 2 automatic, 3 on demand, 4 disabled
    uint32_t errorControl = 1;  // 1 normal
    std::optional<std::string> imagePath;
};

enum class ServiceState { Stopped, Running };

// A small service manager in place of the Windows one. A service is its key under
// SYSTEM\CurrentControlSet\Services. Its program is named by the ImagePath (a path ending in
// NAME.SYS names the program "name") or else by the service's name (KOVA runs kovad, Conf440
// runs conf440, any other service the program of its name in lower case); the program is
// looked for beside the running program, then on PATH. A started service writes its process
// id to run/kova/SERVICE.pid and its output to var/log/kova/PROGRAM.out; it counts as started
// once its device socket answers.
//
// The ImagePath is outside input that chooses what runs, so only its last part counts: a
// name ending in ".SYS" (any case) stands for the service of that name (kova.SYS runs kovad,
// Conf440.SYS conf440, x.SYS the program x); any other last part is the program's file name
// itself. An ImagePath with a ".." part, or one that leaves no plain file name, fails with
// kInvalidName (123), as does a service name with a slash, a backslash or a control
// character. Service names compare without regard to case; the pid file and the device take
// the spelling of the service's key.
//
// Marking for deletion stores the value DeleteFlag = 1 in the service's key. The deletion is
// finished by whichever operation first finds the program no longer running: stop, query
// (which then reports kServiceDoesNotExist), start (the same) or remove.
//
// Waits (for the device socket, for the end of a stopped program) are real time: they wait
// for other processes.
class ServiceManager {
  public:
    // The value that marks a running service for deletion.
    static constexpr std::string_view kDeleteFlag = "DeleteFlag";

    ServiceManager() = default;
    explicit ServiceManager(Registry registry) : registry_(std::move(registry)) {}

    // kServiceExists (1073) when the key is there already.
    Status install(const std::string &name, const ServiceConfig &config);
    // Deletes the service. A running service is marked for deletion and deleted when it
    // stops; removing a service already marked fails with kServiceMarkedForDelete (1072);
    // kAccessDenied (5) when the hive cannot be written; kServiceDoesNotExist (1060).
    Status remove(const std::string &name);
    // Runs the program and waits at most timeoutMs until its device socket answers.
    // kServiceAlreadyRunning (1056) when it runs; a program that ends before it answers
    // fails (kProcessAborted, 1067) with its exit status in the message; one that does not
    // answer in time is stopped again and the start fails with kServiceRequestTimeout (1053).
    // kServiceMarkedForDelete (1072) while a service marked for deletion still runs;
    // kFileNotFound (2) when the program is nowhere to be found.
    Status start(const std::string &name, uint32_t timeoutMs = 10000);
    // Ends the program (SIGTERM, then waits). kServiceNotActive (1062) when not running;
    // kServiceRequestTimeout (1053) when it has not ended after timeoutMs (it is left running).
    Status stop(const std::string &name, uint32_t timeoutMs = 10000);
    Result<ServiceState> query(const std::string &name) const;

    // Starts every installed service whose Start is 2 and that is not running; one result
    // per such service, in the order of the services key. A hive that cannot be read gives one
    // result, named after the services key.
    std::vector<std::pair<std::string, Status>> boot();

    // The program a service runs and the device whose socket shows it started.
    struct Program {
        std::string program;
        std::string device;
    };
    Result<Program> programOf(const std::string &name) const;

  private:
    Registry registry_;
};

}  // namespace kova::platform
