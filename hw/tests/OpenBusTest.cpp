/*
 * Checks which hardware bus hw::openBus gives for each value of KOVA_BUS, and the error it reports
 * when none can be opened. The variables are set through a guard object that restores them at
 * scope end, so one test's setting does not leak into the next. The environment belongs to the
 * whole process, so these tests must not run in parallel threads.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "hw/Bus.h"
#include "tests/support/FakeHostTree.h"
#include "tests/support/TempRoot.h"

using namespace kova;

namespace {

// Sets KOVA_BUS (or another variable) for one test and puts back what was there.
class BusVariable {
  public:
    explicit BusVariable(const char *value, const char *name = "KOVA_BUS") : name_(name) {
        if (const char *old = ::getenv(name_)) {
            // Copied into a string because the setenv or unsetenv below may invalidate the pointer
            // getenv returned.
            previous_ = old;
        }
        // Null means the variable is absent, which is a different state from being set to an empty
        // string.
        if (value != nullptr) {
            ::setenv(name_, value, 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ~BusVariable() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char *name_;
    std::optional<std::string> previous_;
};

}  // namespace

TEST(HwOpenBus, SimIsTheDefaultAndSaysWhenNoMachineRuns) {
    testsupport::TempRoot root;
    // The cast gives both list elements the type const char *, without which the loop's list type
    // could not be deduced.
    for (const char *value : {static_cast<const char *>(nullptr), "sim"}) {
        BusVariable bus(value);
        auto opened = hw::openBus();
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().code, platform::winerror::kFileNotFound);
        EXPECT_NE(opened.error().message.find("no simulated machine runs in " +
                                              (root / "run/kova/machine").string()),
                  std::string::npos)
            << opened.error().message;
    }
}

TEST(HwOpenBus, UnknownBusIsRefused) {
    BusVariable bus("pci");
    auto opened = hw::openBus();
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, platform::winerror::kInvalidParameter);
    EXPECT_NE(opened.error().message.find("unknown hardware bus \"pci\""), std::string::npos);
}

TEST(HwOpenBus, HostOpensTheMachineOfKovaHostRoot) {
    testsupport::TempRoot root;
    testsupport::FakeHostTree tree(root / "host", 1);
    BusVariable bus("host");
    {
        // The inner scope ends this setting before the second root is tried. The temporary path
        // may die after this statement, since setenv copies the text.
        BusVariable hostRoot((root / "host").c_str(), "KOVA_HOST_ROOT");
        auto opened = hw::openBus();
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        ASSERT_TRUE((*opened)->portWrite(0x360, 0x42).ok());
        // The fake port file is indexed by port number, so the byte written to port 0x360 is found
        // at offset 0x360.
        EXPECT_EQ(tree.bytesOf(tree.devPort(), 0x360, 1), std::vector<uint8_t>{0x42});
    }
    // This directory is never created, so opening dev/mem below it fails and the message must name
    // that path.
    BusVariable emptyRoot((root / "nothing").c_str(), "KOVA_HOST_ROOT");
    auto opened = hw::openBus();
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().message,
              "cannot open " + (root / "nothing/dev/mem").string() + ": no such file or directory");
}
