/*
 * Checks how environment settings steer the root folder, platform identifier, headless mode, bus
 * name and debug output. Each test changes a variable through a guard object, calls the code under
 * test while the guard lives, and lets the destructor put the old value back. The environment
 * belongs to the whole process, so a value left behind would leak into later tests.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/DebugOutput.h"
#include "platform/Environment.h"
#include "platform/Paths.h"
#include "platform/PlatformId.h"
#include "tests/support/TempRoot.h"

namespace kova::platform {
namespace {

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
public:
    // The old value is read in the initializer list, before the body overwrites it. A null `value`
    // removes the variable, which differs from setting it to an empty string.
    ScopedEnv(const char *name, const char *value) : name_(name), previous_(env::get(name)) {
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Borrowed, not copied: the name must outlive the guard, because the destructor uses it again.
    const char *name_;
    // Empty when the variable was not set before, so the destructor removes it instead of setting
    // it.
    std::optional<std::string> previous_;
};

TEST(Environment, RootDefaultsToSlashAndPlacesEverythingUnderIt) {
    {
        ScopedEnv unset(env::kRoot, nullptr);
        EXPECT_EQ(paths::root(), std::filesystem::path("/"));
        EXPECT_EQ(paths::registryFile(), std::filesystem::path("/var/lib/kova/registry"));
    }
    ScopedEnv root(env::kRoot, "/tmp/r");
    EXPECT_EQ(paths::profileDir(), std::filesystem::path("/tmp/r/etc/kova"));
    EXPECT_EQ(paths::registryFile(), std::filesystem::path("/tmp/r/var/lib/kova/registry"));
    EXPECT_EQ(paths::driverLogFile(), std::filesystem::path("/tmp/r/var/log/kova/kovalog.wri"));
    EXPECT_EQ(paths::deviceSocket("kova"), std::filesystem::path("/tmp/r/run/kova/kova"));
    EXPECT_EQ(paths::deviceSocket("CONF440"), std::filesystem::path("/tmp/r/run/kova/CONF440"));
    EXPECT_EQ(paths::machineDir(), std::filesystem::path("/tmp/r/run/kova/machine"));
}

TEST(Environment, PlatformIdentifierFollowsDirectSetting) {
    struct Case {
        const char *value;
        uint32_t expected;
    };
    // Only "1" selects Windows 95; "yes" counts as unset does. The answer must change between
    // rounds, so platformId() cannot keep its first result.
    for (const Case &c : {Case{nullptr, kPlatformNt}, Case{"1", kPlatformWin95}, Case{"0", kPlatformNt},
                          Case{"yes", kPlatformNt}}) {
        ScopedEnv direct(env::kDirect, c.value);
        EXPECT_EQ(platformId(), c.expected) << (c.value ? c.value : "unset");
    }
}

TEST(Environment, HeadlessOnlyWithUiNone) {
    {
        ScopedEnv ui(env::kUi, "none");
        EXPECT_TRUE(env::headless());
    }
    ScopedEnv ui(env::kUi, "qt");
    EXPECT_FALSE(env::headless());
}

TEST(Environment, BusDefaultsToTheSimulatedMachine) {
    {
        ScopedEnv bus(env::kBus, nullptr);
        EXPECT_EQ(env::busName(), "sim");
    }
    ScopedEnv bus(env::kBus, "host");
    EXPECT_EQ(env::busName(), "host");
}

TEST(DebugOutput, LinesArePrefixedAndAppendedToTheNamedFile) {
    testsupport::TempRoot root;
    std::string file = (root / "debug.log").string();
    {
        ScopedEnv debug(env::kDebug, file.c_str());
        debugOutput("VEXASetup()\n");
        // One call with two lines gets two prefixes, and the unterminated text below gains a
        // newline.
        debugOutput("two\nlines\n");
        debugOutput("no newline");
    }
    EXPECT_EQ(testsupport::readFile(file),
              "kova-debug: VEXASetup()\nkova-debug: two\nkova-debug: lines\nkova-debug: no newline\n");
}

TEST(DebugOutput, DroppedWithoutTheSetting) {
    testsupport::TempRoot root;
    ScopedEnv debug(env::kDebug, nullptr);
    testing::internal::CaptureStderr();
    debugOutput("VEXACleanup()\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(DebugOutput, StandardErrorWhenSetToOne) {
    // "1" selects standard error and is not taken as a file name.
    ScopedEnv debug(env::kDebug, "1");
    testing::internal::CaptureStderr();
    debugOutput("VEXACleanup()\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kova-debug: VEXACleanup()\n");
}

}  // namespace
}  // namespace kova::platform
