#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "common/protocol/PciCardList.h"
#include "common/ui/UiPort.h"
#include "platform/DeviceClient.h"
#include "tools/trevan/DriverLoader.h"

// The T440 edition's search for the T440 cards of the machine, once at start-up: the helper
// service Conf440 is installed and started, asked once for its card list on the device
// CONF440, then stopped and removed again. The loader's own results are not used; only a
// missing loader and a device that cannot be opened are told to the user, and the search then
// lists no card.
namespace kova::trevan {

inline constexpr const char *kHelperDriverName = "Conf440";
inline constexpr const char *kHelperDevice = "CONF440";
inline constexpr const char *kNoLoaderText = "This program can run only on Win95/Win98/WinNT\n.";
inline constexpr const char *kHelperUnavailableText =
    "Conf440.sys can't start, corrupted or unavailable.";

// Where the search finds its loader and the helper's device; the program's come from the
// platform, the tests' are fakes.
struct PciCardFinder {
    std::function<std::unique_ptr<DriverLoader>()> createLoader;
    std::function<platform::Result<platform::DeviceHandle>()> openDevice;
};

// CreateDriverLoader for this platform's identifier, and the device CONF440 by its name.
PciCardFinder systemPciCardFinder();

std::vector<protocol::PciCardEntry> FindPciCards(ui::UiPort &ui, const PciCardFinder &finder);

}  // namespace kova::trevan
