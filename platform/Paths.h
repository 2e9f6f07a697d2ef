#pragma once

#include <filesystem>
#include <string>

#include "platform/Result.h"

// The places of the system under its root (KOVA_ROOT, default "/"):
//
//   etc/kova/                   private profile files (kova.ini, pello.ini, ...)
//   var/lib/kova/registry       the registry hive (HKEY_LOCAL_MACHINE)
//   var/log/kova/kovalog.wri    the driver's log
//   run/kova/                   device sockets, the machine, named-mutex lock files, service state
namespace kova::platform::paths {

std::filesystem::path root();
std::filesystem::path profileDir();
std::filesystem::path registryFile();
std::filesystem::path logDir();
std::filesystem::path driverLogFile();
std::filesystem::path runDir();

// The socket of the device "\\.\NAME": run/kova/NAME.
std::filesystem::path deviceSocket(const std::string &name);

// The machine's bus socket and shared memory live in run/kova/machine.
std::filesystem::path machineDir();

// The shared file of a named mutex (its queue; see platform/MutexLayout.h).
std::filesystem::path mutexLockFile(const std::string &name);

// Creates run/kova/ (mode 0755, group "kova" where that group exists) if it is missing. An
// existing one is used only when nobody but the caller or root can change it (see
// platform/SystemFolder.h); otherwise the answer says why it is refused.
Status makeRunDir();
// The same as a yes or no; a refused folder sets errno to EACCES.
bool ensureRunDir();

// Creates a folder and its parents (mode 0755); false on failure. For folders the user
// names; the system's own folders go through ensureSystemFolder().
bool ensureDir(const std::filesystem::path &dir);

}  // namespace kova::platform::paths
