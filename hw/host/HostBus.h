#pragma once

#include <memory>

#include "hw/Bus.h"
#include "hw/host/HostTree.h"

namespace kova::hw {

// Opens the bus of the real machine whose files tree shows: ISA memory (0xA0000-0xFFFFF)
// mapped from /dev/mem, opened with O_SYNC; each T440 range mapped from its resource file in
// sysfs, never through /dev/mem; port bytes through /dev/port, or by ioperm on the machine's
// own tree where the process may use it; configuration space and translation from sysfs;
// claims checked against /proc/iomem and /proc/ioports and against the other clients of the
// system (HostClaims under runDir).
//
// Everything that needs the privilege is opened here, so that the caller may drop it
// afterwards: /dev/mem, /dev/port, both procfs lists and the T440 resource files. Refused when
// one cannot be opened, with a message that names the file and what is missing.
Result<std::unique_ptr<Bus>> openHostBus(const HostTree &tree, const std::filesystem::path &runDir);

// True when the host bus of this tree reaches ports by ioperm and so keeps needing
// CAP_SYS_RAWIO after it was opened.
bool hostBusUsesIoperm(const HostTree &tree);

}  // namespace kova::hw
