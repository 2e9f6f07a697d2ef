#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/ServiceProcess.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TempRoot.h"

namespace kova::platform {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempRoot;
using testsupport::writeFile;

// Links another user planted in a folder of the root, pointing at a file outside it that
// root's writes must never reach.
class PlantedLinkTest : public ::testing::Test {
protected:
    void SetUp() override { writeFile(victim, "precious"); }

    void plant(const fs::path &at) {
        fs::create_directories(at.parent_path());
        fs::create_symlink(victim, at);
        if (testsupport::canActAsOtherUser()) {
            ASSERT_EQ(::lchown(at.c_str(), testsupport::kOtherUser, testsupport::kOtherUser), 0);
        }
    }

    TempRoot root;
    TempRoot elsewhere;
    const fs::path victim = elsewhere / "victim";
};

TEST_F(PlantedLinkTest, ATemporaryNameBesideTheHiveIsNeverWrittenThrough) {
    plant(paths::registryFile().string() + ".new");
    Registry registry;
    ASSERT_TRUE(registry.writeValue("A", "v", uint32_t{7}));
    EXPECT_EQ(readFile(victim), "precious");
    auto read = registry.readValue("A", "v");
    ASSERT_TRUE(read);
    EXPECT_EQ(std::get<uint32_t>(*read), 7u);
}

TEST_F(PlantedLinkTest, APidFileOfAnotherUserIsNotWrittenThrough) {
    if (!testsupport::canActAsOtherUser()) {
        GTEST_SKIP() << "needs root to plant another user's link";
    }
    const fs::path pidFile = paths::runDir() / "KOVA.pid";
    plant(pidFile);
    Status written = service::writePidFile(pidFile, 4242);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, winerror::kAccessDenied);
    EXPECT_EQ(readFile(victim), "precious");
}

// A process the caller may not signal is reported at once as access denied, not waited
// for until the time-out.
TEST(ServiceProcess, TerminatingAnotherUsersProcessIsAccessDenied) {
    if (!testsupport::canActAsOtherUser()) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    pid_t sleeper = ::fork();
    if (sleeper == 0) {
        ::pause();
        ::_exit(0);
    }
    const uint32_t kLongWait = 60000;  // what a wrongly waiting terminate would take
    int outcome = testsupport::runAsOtherUser([&] {
        Status ended = service::terminate(sleeper, kLongWait);
        if (ended) {
            return 1;
        }
        return ended.error().code == winerror::kAccessDenied ? 0 : 2;
    });
    EXPECT_EQ(outcome, 0);
    EXPECT_TRUE(service::processAlive(sleeper));
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
}

}  // namespace
}  // namespace kova::platform
