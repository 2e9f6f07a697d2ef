#include <gtest/gtest.h>
#include <stdlib.h>

#include "hw/Bus.h"
#include "tests/support/TempRoot.h"

using namespace kova;

namespace {

// Sets KOVA_BUS for one test and puts back what was there.
class BusVariable {
  public:
    explicit BusVariable(const char *value) {
        if (const char *old = ::getenv("KOVA_BUS")) {
            previous_ = old;
        }
        if (value != nullptr) {
            ::setenv("KOVA_BUS", value, 1);
        } else {
            ::unsetenv("KOVA_BUS");
        }
    }
    ~BusVariable() {
        if (previous_) {
            ::setenv("KOVA_BUS", previous_->c_str(), 1);
        } else {
            ::unsetenv("KOVA_BUS");
        }
    }

  private:
    std::optional<std::string> previous_;
};

}  // namespace

TEST(HwOpenBus, SimIsTheDefaultAndSaysWhenNoMachineRuns) {
    testsupport::TempRoot root;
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
