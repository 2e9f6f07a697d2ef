#pragma once

#include <optional>
#include <string>

// The environment settings of the KOVA host stack. This header is the one place that
// defines them; README.md describes them for operators.
//
//   KOVA_ROOT    The system root under which every file and socket of the system lives
//                (etc/kova, var/lib/kova, var/log/kova, run/kova). Default "/". Tests and the
//                demo set a private directory so that they never touch the real paths.
//   KOVA_BUS     The hardware bus a process uses: "sim" (default; the simulated machine
//                served by kovasim under the root) or "host" (real cards).
//   KOVA_DIRECT  "1" makes the platform identify as the Windows 95 family (platform
//                identifier 1): the API library then reaches ISA cards itself, without the
//                driver. Anything else, or unset, is the NT family (identifier 2).
//   KOVA_UI      "none" runs the windowed tools without windows: message boxes become one
//                line "caption: text" on standard error and take their default answer.
//                Unset or anything else: the tools show their windows.
//   KOVA_HOST_ROOT  Where the host bus finds the machine's dev, sys and proc folders
//                (/dev/mem, /dev/port, /sys/bus/pci, /proc/iomem, /proc/ioports). Default "/";
//                tests point it at a tree of ordinary files that stand in for them.
//   KOVA_GROUP   The group whose members may reach kovad's socket and kovasim's machine
//                files besides root. Default "kova"; nothing is granted when it does not exist.
//   KOVA_USER    The user kovad runs as once it has opened what it needs, when it was started
//                as root. Default "kova"; kovad stays root when the user does not exist.
//   KOVA_DEBUG   Debugger output. Unset: dropped. "1", "stderr" or empty: lines prefixed
//                "kova-debug: " on standard error. Any other value names a file the lines
//                are appended to.
//   KOVA_DEVICE_RING  "0" keeps the device handles a process opens on their device socket.
//                Unset or anything else: each handle asks its server for a shared request
//                ring at its first request and sends its requests through it.
namespace kova::platform::env {

inline constexpr const char *kRoot = "KOVA_ROOT";
inline constexpr const char *kBus = "KOVA_BUS";
inline constexpr const char *kDirect = "KOVA_DIRECT";
inline constexpr const char *kUi = "KOVA_UI";
inline constexpr const char *kDebug = "KOVA_DEBUG";
inline constexpr const char *kDeviceRing = "KOVA_DEVICE_RING";
inline constexpr const char *kHostRoot = "KOVA_HOST_ROOT";
inline constexpr const char *kGroup = "KOVA_GROUP";
inline constexpr const char *kUser = "KOVA_USER";

// The value of an environment variable, or nothing when it is unset.
std::optional<std::string> get(const char *name);

// KOVA_BUS; an unknown value is reported by the caller that opens the bus.
std::string busName();

// KOVA_HOST_ROOT, "/" when unset or empty.
std::string hostRoot();

// KOVA_GROUP and KOVA_USER, "kova" when unset or empty.
std::string groupName();
std::string userName();

// True when KOVA_UI is "none".
bool headless();

// False when KOVA_DEVICE_RING is "0".
bool deviceRings();

}  // namespace kova::platform::env
