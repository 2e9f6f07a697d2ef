// The helper driver loader over the VxD loader device. That device does not exist on this
// system, so the form's manager opens only when a loader device is handed to it.
#include <algorithm>

#include "platform/Paths.h"
#include "tools/trevan/DriverLoader.h"

namespace kova::trevan {

namespace {

constexpr uint32_t kLoadDevice = 1;
constexpr uint32_t kReleaseDevice = 2;
// Room for a 4-byte identifier, the name and a closing zero, which leaves 260 - 5 = 255 bytes for
// the name.
constexpr std::size_t kReleaseBlockSize = 260;
// Bounds the loop in Stop(), which would not end if the device granted every request.
constexpr unsigned kMaxReleases = 1000;

}  // namespace

VxdDriverLoader::VxdDriverLoader(platform::Registry registry,
                                 std::optional<platform::DeviceHandle> loaderDevice)
    : registry_(std::move(registry)), given_(std::move(loaderDevice)) {
    openAtConstruction();
}

// A device handed in serves once: it is moved to device_ and given_ is emptied, so a call after
// CloseManager() opens the device by name.
bool VxdDriverLoader::OpenManager() {
    if (given_) {
        device_ = std::move(*given_);
        given_.reset();
        return device_.valid();
    }
    auto opened = platform::DeviceHandle::open("VXDLDR");
    if (!opened) {
        return false;
    }
    device_ = std::move(*opened);
    return true;
}

void VxdDriverLoader::CloseManager() {
    device_.close();
}

void VxdDriverLoader::SetNames(const std::string &driverName, const std::string &secondName,
                               const std::optional<std::string> &imagePath) {
    // The base method goes first, so that the imagePath_ set below stands when the caller gave no
    // path: with the root /k and the second name ABC it becomes /k/lib/kova/Vmm32/ABC.VXD.
    DriverLoader::SetNames(driverName, secondName, imagePath);
    if (!imagePath) {
        // The system directory of this system is lib/kova under the root.
        std::string system = (platform::paths::root() / "lib" / "kova").string();
        if (system.empty() || system.back() != '/') {
            system += '/';
        }
        imagePath_ = system + "Vmm32/" + secondName + ".VXD";
    }
}

std::string VxdDriverLoader::vxdKey() const {
    return "System\\CurrentControlSet\\Services\\VxD\\" + driverName_;
}

bool VxdDriverLoader::Install() {
    ClearMessages();
    bool created = false;
    if (!registry_.createKey(vxdKey(), &created)) {
        AddError("Cannot open registry key\n");
        return false;
    }
    // A key that is there already is no failure: it gets a message and its values are written
    // again.
    if (!created) {
        AddInfo(driverName_ + " already exists in Win-95 registry\n");
    }
    (void)registry_.writeValue(vxdKey(), "Start", std::vector<uint8_t>{0});
    (void)registry_.writeValue(vxdKey(), "StaticVxD", "*" + secondName_);
    return true;
}

bool VxdDriverLoader::Remove() {
    ClearMessages();
    if (!registry_.deleteKey(vxdKey())) {
        AddError(driverName_ + " does not exist in Win-95 registry\n");
        return false;
    }
    return true;
}

bool VxdDriverLoader::Start() {
    if (!device_.valid()) {
        return false;
    }
    platform::DeviceRequest request;
    request.controlCode = kLoadDevice;
    request.input.assign(imagePath_.begin(), imagePath_.end());
    // The path goes to the device as bytes, with a zero to mark its end.
    request.input.push_back(0);
    auto reply = device_.control(request);
    return reply && reply->status == 0;
}

// Asks for the release again and again until the device refuses: three grants and then a refusal
// give true, a refusal at once gives a message and false, and reaching kMaxReleases gives false
// too.
bool VxdDriverLoader::Stop() {
    if (!device_.valid()) {
        return false;
    }
    // A 4-byte identifier 0xFFFFFFFF, then the name the loader knows the driver by.
    platform::DeviceRequest request;
    request.controlCode = kReleaseDevice;
    // Zeros first, so that a shorter name is ended by the bytes left over, and a name cut at 255
    // bytes, in places 4 to 258, still has the zero at 259.
    request.input.assign(kReleaseBlockSize, 0);
    std::fill_n(request.input.begin(), 4, 0xFF);
    std::copy_n(secondName_.begin(), std::min(secondName_.size(), kReleaseBlockSize - 5),
                request.input.begin() + 4);
    unsigned released = 0;
    while (released < kMaxReleases) {
        auto reply = device_.control(request);
        if (!reply || reply->status != 0) {
            break;
        }
        ++released;
    }
    if (released == 0) {
        AddInfo(secondName_ + " could not be released, or had been loaded before\n");
    }
    return released > 0 && released < kMaxReleases;
}

}  // namespace kova::trevan
