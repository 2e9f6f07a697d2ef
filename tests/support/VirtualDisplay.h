#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/ChildProcess.h"

namespace kova::testsupport {

// A real X server for the tests that run a windowed program as it runs on a desktop: Xvfb on
// a free display number, its output in a file, ended by its process id with the object.
class VirtualDisplay {
  public:
    // Starts Xvfb when it is installed; running() tells whether it serves a display.
    explicit VirtualDisplay(const std::filesystem::path &outputFile);

    bool running() const { return server_ != nullptr; }
    // ":N", for DISPLAY.
    const std::string &name() const { return name_; }

    // Where Xvfb is installed (searched in PATH); nothing when it is not.
    static std::optional<std::filesystem::path> xvfbPath();

  private:
    std::unique_ptr<ChildProcess> server_;
    std::string name_;
};

}  // namespace kova::testsupport
