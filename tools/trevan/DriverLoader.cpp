/*
 * Holds what both loader forms share, the names and a bounded message text with its flags, and
 * chooses the form for a platform.
 */
#include "tools/trevan/DriverLoader.h"

#include "platform/PlatformId.h"

namespace kova::trevan {

namespace {

// The message text holds at most this many characters; later messages are cut to fit.
constexpr std::size_t kMessageLimit = 2000;

}  // namespace

void DriverLoader::SetDriver(const std::string &driverName, const std::string &secondName,
                             const std::optional<std::string> &imagePath) {
    SetNames(driverName, secondName, imagePath);
}

void DriverLoader::AddError(const std::string &text) {
    // With 1990 characters held, a 50-character message adds its first 10. The min keeps the
    // unsigned subtraction from wrapping.
    messages_ += text.substr(0, kMessageLimit - std::min(kMessageLimit, messages_.size()));
    // Set even when the text was cut to nothing, so HasErrors does not depend on room in the
    // buffer.
    error_ = true;
}

void DriverLoader::AddInfo(const std::string &text) {
    messages_ += text.substr(0, kMessageLimit - std::min(kMessageLimit, messages_.size()));
    info_ = true;
}

void DriverLoader::ClearMessages() {
    messages_.clear();
    error_ = false;
    info_ = false;
}

void DriverLoader::SetNames(const std::string &driverName, const std::string &secondName,
                            const std::optional<std::string> &imagePath) {
    driverName_ = driverName;
    secondName_ = secondName;
    imagePath_ = imagePath.value_or("");
}

// Called from the form's constructor because a virtual call made in the base constructor would not
// reach the form's OpenManager.
void DriverLoader::openAtConstruction() {
    if (!OpenManager()) {
        AddError(kCannotOpenManager);
    }
}

std::unique_ptr<DriverLoader> CreateDriverLoader(uint32_t platformId) {
    if (platformId == platform::kPlatformNt) {
        return std::make_unique<NtDriverLoader>();
    }
    if (platformId == platform::kPlatformWin95) {
        return std::make_unique<VxdDriverLoader>();
    }
    // Callers must test for null before using the loader.
    return nullptr;
}

}  // namespace kova::trevan
