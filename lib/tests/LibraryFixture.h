#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/Library.h"
#include "lib/tests/FakeDriver.h"
#include "lib/tests/FakeHook.h"
#include "tests/support/TempRoot.h"

namespace kova::vexa::testing {

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char *name, const std::optional<std::string> &value);
    ~ScopedEnv();

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

// A private root, the library freshly loaded on a fake driver, the debugger output in a file
// and no window hook. Each test stands for a new process.
class LibraryTest : public ::testing::Test {
  protected:
    LibraryTest();
    ~LibraryTest() override;

    // Reloads the library on the fake driver (driver mode) with the settings as they now are.
    void reload();
    // Writes kova.ini under the root.
    void writeKovaIni(const std::string &text);
    // The debugger lines written since the test began, without their prefix.
    std::vector<std::string> debugLines();
    // Installs the fake hook.
    void installHook();

    testsupport::TempRoot root_;
    ScopedEnv debug_;
    ScopedEnv direct_;
    std::shared_ptr<FakeDriver> driver_ = std::make_shared<FakeDriver>();
    FakeHook hook_;
};

// A block with command, length and data.
std::vector<uint8_t> commandBlock(uint8_t command, uint16_t length, uint8_t fill = 0);

}  // namespace kova::vexa::testing
