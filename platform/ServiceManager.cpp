/*
 * Keeps services as registry keys and their running programs as pid files, and works out a
 * service's state from both on each call. lookup() turns a key into a ServiceInfo, from which
 * programFor() names the program and runningPid() checks that the recorded process is still that
 * program. start() and stop() look the service up, take its lock and look it up again, so that
 * they act on what holds after the wait. Changes to the hive go through update() callbacks that
 * check the key once more. A deletion marked while the program ran is finished by a later call.
 */
#include "platform/ServiceManager.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/RegistryHive.h"
#include "platform/ServiceProcess.h"
#include "platform/SystemFolder.h"
#include "platform/Text.h"

namespace kova::platform {

namespace fs = std::filesystem;

namespace {

using service::DetachedProgram;

// What a service's key held at the time of the lookup, copied out of the hive. start and imagePath
// stay empty when the value is absent or has another type, so a Start stored as text counts as no
// Start.
struct ServiceInfo {
    std::string name;  // as the service's key spells it
    bool markedForDelete = false;
    std::optional<uint32_t> start;
    std::optional<std::string> imagePath;
};

// A backslash in the name would lead to a deeper key, so lookup() and install() check the name
// before they come here.
std::string serviceKey(std::string_view name) {
    return std::string(kServicesKey) + "\\" + std::string(name);
}

// True for a name that stays a single entry when joined to a folder; it guards both service names
// and the program names taken from an ImagePath.
bool plainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Without the cast, a UTF-8 byte such as 0xC3 is negative where char is signed, falls
        // below 0x20 and would be refused as a control character.
        auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F;
    });
}

// A service's name becomes a registry key and the names of its files under run/kova/.
Status checkServiceName(std::string_view name) {
    if (!plainFileName(name)) {
        // Appended front to back (a literal prepended to a temporary string is misread by
        // GCC 12 at -O3 as an overlapping copy, -Wrestrict).
        std::string text = "\"";
        text += name;
        text += "\" is not a service name (it must be a plain name without slashes, "
                "backslashes or control characters)";
        return Error{winerror::kInvalidName, text};
    }
    return {};
}

Result<ServiceInfo> lookup(const RegistryHive &hive, std::string_view name) {
    if (Status checked = checkServiceName(name); !checked) {
        return checked.error();
    }
    const RegistryHive::Key *key = hive.find(serviceKey(name));
    if (key == nullptr) {
        return Error{winerror::kServiceDoesNotExist,
                     "service " + std::string(name) + " is not installed"};
    }
    ServiceInfo info;
    // The key's spelling, not the caller's: the pid and lock files are named after it, so
    // start("foo") and stop("FOO") meet on the same files.
    info.name = key->name;
    if (const RegValue *flag = findValue(*key, ServiceManager::kDeleteFlag)) {
        const auto *dword = std::get_if<uint32_t>(&flag->data);
        info.markedForDelete = dword != nullptr && *dword != 0;
    }
    if (const RegValue *start = findValue(*key, "Start")) {
        if (const auto *dword = std::get_if<uint32_t>(&start->data)) {
            info.start = *dword;
        }
    }
    if (const RegValue *image = findValue(*key, "ImagePath")) {
        if (const auto *text = std::get_if<std::string>(&image->data)) {
            info.imagePath = *text;
        }
    }
    return info;
}

Result<ServiceInfo> lookup(const Registry &registry, std::string_view name) {
    auto hive = registry.load();
    if (!hive) {
        return hive.error();
    }
    return lookup(*hive, name);
}

// The program and device of a service named name (KOVA and Conf440 have their own; any
// other service runs the program of its name in lower case and serves the device of its
// name).
std::string programForName(std::string_view name) {
    if (text::equalsIgnoreCase(name, "KOVA")) {
        return "kovad";
    }
    if (text::equalsIgnoreCase(name, "Conf440")) {
        return "conf440";
    }
    return text::toLowerAscii(name);
}

// Unlike the default program name, the default device name keeps its case: a service "Foo" runs
// "foo" but serves "Foo".
std::string deviceForName(std::string_view name) {
    if (text::equalsIgnoreCase(name, "KOVA")) {
        return "kova";
    }
    if (text::equalsIgnoreCase(name, "Conf440")) {
        return "CONF440";
    }
    return std::string(name);
}

// The ImagePath is outside input that chooses what runs: only its last part is used, as a
// plain program name looked up in the program folders, and a path that climbs with ".." is
// refused outright.
Result<std::string> programFromImagePath(const std::string &service, const std::string &image) {
    auto refuse = [&](const std::string &why) {
        return Error{winerror::kInvalidName,
                     "ImagePath \"" + image + "\" of service " + service + " " + why};
    };
    std::vector<std::string_view> parts;
    std::string_view rest = image;
    // Splits at either kind of slash: "drivers\kova.SYS" gives "drivers" and "kova.SYS". Without a
    // further separator substr(0, npos) takes the whole rest, so parts has at least one entry,
    // even for an empty image.
    while (true) {
        size_t separator = rest.find_first_of("/\\");
        parts.push_back(rest.substr(0, separator));
        if (separator == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(separator + 1);
    }
    if (std::find(parts.begin(), parts.end(), "..") != parts.end()) {
        return refuse("climbs out of its folder with \"..\"");
    }
    std::string_view last = parts.back();
    std::string program;
    // The length must exceed four so that a bare ".SYS" is not cut down to an empty name.
    // "kova.SYS" becomes "kova", which programForName() turns into "kovad".
    if (last.size() > 4 && text::equalsIgnoreCase(last.substr(last.size() - 4), ".sys")) {
        program = programForName(last.substr(0, last.size() - 4));
    } else {
        program = std::string(last);
    }
    // Checked after both branches, since either can leave an unusable name: a path ending in a
    // slash gives an empty one, and "...SYS" gives "..".
    if (!plainFileName(program)) {
        return refuse("does not end in a program name");
    }
    return program;
}

// An ImagePath changes only the program; the device follows from the service's name. An empty
// ImagePath counts as none.
Result<ServiceManager::Program> programFor(const ServiceInfo &info) {
    ServiceManager::Program program;
    program.device = deviceForName(info.name);
    if (info.imagePath && !info.imagePath->empty()) {
        auto name = programFromImagePath(info.name, *info.imagePath);
        if (!name) {
            return name.error();
        }
        program.program = std::move(*name);
    } else {
        program.program = programForName(info.name);
    }
    return program;
}

fs::path pidFileOf(const ServiceInfo &info) {
    return paths::runDir() / (info.name + ".pid");
}

// Starts and stops of one service take turns (two starts at once would run the program
// twice), in every process: a lock file beside the pid file.
Result<FileLock> lockService(const ServiceInfo &info) {
    if (Status made = paths::makeRunDir(); !made) {
        return made.error();
    }
    return FileLock::acquire(paths::runDir() / (info.name + ".pid.lock"));
}

// The process id of the service's program when it runs: the pid file names a live process
// that is that program (a process id reused by another program does not count).
std::optional<pid_t> runningPid(const ServiceInfo &info) {
    auto pid = service::readPidFile(pidFileOf(info));
    if (!pid) {
        return std::nullopt;
    }
    auto program = programFor(info);
    if (!program) {
        return std::nullopt;
    }
    auto path = service::findProgram(program->program);
    // If the program file is no longer found, processRuns() gets an empty path and goes by the
    // name, so a program whose file was removed while it ran is still recognised.
    if (!service::processRuns(*pid, program->program, path ? *path : fs::path())) {
        return std::nullopt;
    }
    return pid;
}

void removePidFile(const ServiceInfo &info) {
    std::error_code ec;
    fs::remove(pidFileOf(info), ec);
}

// A service marked for deletion is deleted once its program no longer runs; whichever
// operation notices that first finishes the deletion.
bool finishPendingDelete(Registry &registry, const ServiceInfo &info) {
    // Callers must have found the program not running; nothing here checks that.
    if (!info.markedForDelete) {
        return false;
    }
    removePidFile(info);
    return static_cast<bool>(registry.update([&](RegistryHive &hive) -> Status {
        // The hive may have changed since info was read. A service that is gone or no longer
        // marked is left alone, and that counts as success.
        auto current = lookup(hive, info.name);
        if (!current || !current->markedForDelete) {
            return {};
        }
        return hive.deleteTree(serviceKey(current->name));
    }));
}

Error gone(const ServiceInfo &info) {
    return Error{winerror::kServiceDoesNotExist,
                 "service " + info.name + " was marked for deletion and has been deleted"};
}

}  // namespace

Status ServiceManager::install(const std::string &name, const ServiceConfig &config) {
    if (Status checked = checkServiceName(name); !checked) {
        return checked;
    }
    const std::string key = serviceKey(name);
    return registry_.update([&](RegistryHive &hive) -> Status {
        bool created = false;
        if (Status made = hive.createKey(key, &created); !made) {
            return made;
        }
        // createKey() also succeeds for a key that exists and tells the cases apart through
        // created. Leaving before the writes keeps the installed service's values.
        if (!created) {
            return Error{winerror::kServiceExists, "service " + name + " is already installed"};
        }
        for (const auto &[valueName, value] :
             {std::pair{"Type", config.type}, std::pair{"Start", config.start},
              std::pair{"ErrorControl", config.errorControl}}) {
            if (Status written = hive.writeValue(key, valueName, value); !written) {
                return written;
            }
        }
        if (config.imagePath) {
            return hive.writeValue(key, "ImagePath", *config.imagePath);
        }
        return {};
    });
}

// A stopped service loses its pid file and key at once; a running one only gets the flag. The
// lookup is repeated inside the update because another process may have deleted or marked the
// service meanwhile.
Status ServiceManager::remove(const std::string &name) {
    auto info = lookup(registry_, name);
    if (!info) {
        return info.error();
    }
    const bool running = runningPid(*info).has_value();
    if (!running) {
        removePidFile(*info);
    }
    return registry_.update([&](RegistryHive &hive) -> Status {
        auto current = lookup(hive, name);
        if (!current) {
            return current.error();
        }
        const std::string key = serviceKey(current->name);
        if (!running) {
            return hive.deleteTree(key);
        }
        if (current->markedForDelete) {
            return Error{winerror::kServiceMarkedForDelete,
                         "service " + current->name + " is already marked for deletion"};
        }
        return hive.writeValue(key, kDeleteFlag, uint32_t{1});
    });
}

Status ServiceManager::start(const std::string &name, uint32_t timeoutMs) {
    // This first lookup supplies the spelling that names the lock file, and an unknown service
    // fails before any file is made.
    auto info = lookup(registry_, name);
    if (!info) {
        return info.error();
    }
    auto lock = lockService(*info);
    if (!lock) {
        return lock.error();
    }
    info = lookup(registry_, name);  // as it stands now that this start has its turn
    if (!info) {
        return info.error();
    }
    // Found out before the mark is looked at, because the mark means two things: with the program
    // running it refuses the start, otherwise the deletion is finished here.
    const bool running = runningPid(*info).has_value();
    if (info->markedForDelete) {
        if (running) {
            return Error{winerror::kServiceMarkedForDelete,
                         "service " + info->name + " is marked for deletion"};
        }
        finishPendingDelete(registry_, *info);
        return gone(*info);
    }
    if (running) {
        return Error{winerror::kServiceAlreadyRunning, "service " + info->name + " is running"};
    }
    auto program = programFor(*info);
    if (!program) {
        return program.error();
    }
    auto path = service::findProgram(program->program);
    if (!path) {
        return Error{path.error().code,
                     "cannot start service " + info->name + ": " + path.error().message};
    }
    if (Status made = paths::ensureSystemFolder(paths::logDir()); !made) {
        return made;
    }
    const fs::path socket = paths::deviceSocket(program->device);
    const fs::path output = paths::logDir() / (program->program + ".out");

    // launch() returns only after exec has succeeded or failed, so a program that cannot be run
    // fails here and not by time-out. launched must live through the loop below, which asks it
    // whether the program has ended.
    auto launched = DetachedProgram::launch(*path, output);
    if (!launched) {
        return Error{launched.error().code,
                     "cannot start service " + info->name + ": " + launched.error().message};
    }
    const pid_t pid = launched->pid();
    // Without a pid file no later stop() or query() could find the program, so it is ended again,
    // with one second for SIGTERM before SIGKILL.
    if (Status written = service::writePidFile(pidFileOf(*info), pid); !written) {
        if (!service::terminate(pid, 1000)) {
            ::kill(pid, SIGKILL);
        }
        return written;
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // Tried before the deadline is tested, so even a timeoutMs of 0 gets one attempt.
        if (service::socketAnswers(socket)) {
            // Leaving destroys launched, which lets the watcher process go while the program
            // itself runs on.
            return {};
        }
        if (auto ended = launched->ended()) {
            removePidFile(*info);
            return Error{winerror::kProcessAborted,
                         "service " + info->name + ": " + path->string() + " ended with " + *ended +
                             " before its device socket " + socket.string() +
                             " answered (its output is in " + output.string() + ")"};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A program that does not come up in time is not left half-started behind a failure.
    if (!service::terminate(pid, 1000)) {
        ::kill(pid, SIGKILL);
    }
    removePidFile(*info);
    return Error{winerror::kServiceRequestTimeout,
                 "service " + info->name + " did not answer on its device socket " +
                     socket.string() + " within " + std::to_string(timeoutMs) +
                     " ms; it was stopped again"};
}

// Takes the same lock as start(), so a stop that arrives during a start waits until that start has
// succeeded or failed.
Status ServiceManager::stop(const std::string &name, uint32_t timeoutMs) {
    auto info = lookup(registry_, name);
    if (!info) {
        return info.error();
    }
    auto lock = lockService(*info);
    if (!lock) {
        return lock.error();
    }
    info = lookup(registry_, name);
    if (!info) {
        return info.error();
    }
    auto pid = runningPid(*info);
    // Even with nothing to stop, a stale pid file is cleared and a pending deletion finished
    // before the error is returned.
    if (!pid) {
        removePidFile(*info);
        finishPendingDelete(registry_, *info);
        return Error{winerror::kServiceNotActive, "service " + info->name + " is not running"};
    }
    // On a time-out the pid file stays, because the program still runs and a later stop() has to
    // find it.
    if (Status ended = service::terminate(*pid, timeoutMs); !ended) {
        return Error{ended.error().code,
                     "cannot stop service " + info->name + ": " + ended.error().message};
    }
    removePidFile(*info);
    finishPendingDelete(registry_, *info);
    return {};
}

// Takes no lock, so during a start it can report Running once the pid file is written, before the
// device socket answers.
Result<ServiceState> ServiceManager::query(const std::string &name) const {
    auto info = lookup(registry_, name);
    if (!info) {
        return info.error();
    }
    if (runningPid(*info)) {
        return ServiceState::Running;
    }
    if (info->markedForDelete) {
        // finishPendingDelete() needs a Registry it may change, and registry_ is const in this
        // method, so a copy is used.
        Registry registry = registry_;
        finishPendingDelete(registry, *info);
        return gone(*info);
    }
    return ServiceState::Stopped;
}

// Walks one hive loaded at the beginning, while each start() looks its service up afresh. The
// starts run one after another and a failure does not end the loop; two services that never answer
// hold it up for at least 20 seconds.
std::vector<std::pair<std::string, Status>> ServiceManager::boot() {
    std::vector<std::pair<std::string, Status>> results;
    auto hive = registry_.load();
    if (!hive) {
        results.emplace_back(std::string(kServicesKey), Status(hive.error()));
        return results;
    }
    const RegistryHive::Key *services = hive->find(kServicesKey);
    if (services == nullptr) {
        return results;
    }
    for (const RegistryHive::Key &key : services->subkeys) {
        auto info = lookup(*hive, key.name);
        // A subkey's name may fail checkServiceName(). That is reported only for a key set to
        // start automatically, since the others would not be started anyway.
        if (!info) {
            const RegValue *start = findValue(key, "Start");
            // Comparing with a RegData matches type and number together, so the text "2" does not
            // count.
            if (start != nullptr && start->data == RegData(uint32_t{2})) {
                results.emplace_back(key.name, Status(info.error()));
            }
            continue;
        }
        // An empty start is unequal to 2, so a service without a usable Start is passed over.
        if (info->start != 2u || info->markedForDelete || runningPid(*info)) {
            continue;
        }
        results.emplace_back(info->name, start(info->name));
    }
    return results;
}

// Answers from the registry alone; the program need not exist or be running.
Result<ServiceManager::Program> ServiceManager::programOf(const std::string &name) const {
    auto info = lookup(registry_, name);
    if (!info) {
        return info.error();
    }
    return programFor(*info);
}

}  // namespace kova::platform
