/*
 * Checks what listing a machine's cards reports when the machine can't be reached. A directory
 * without a machine must give "file not found", while a socket that exists but rejects the caller
 * must give "access denied", so that the two can be told apart. For the second case the test sets
 * up a listening socket itself and makes the request as another user.
 */
#include "sim/MachineCtl.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "hw/SimClientBus.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TempRoot.h"

namespace kova::sim {
namespace {

namespace fs = std::filesystem;

TEST(MachineCtl, NoMachineAtAllSaysSo) {
    testsupport::TempRoot root;
    auto listed = ctl::cards(root / "run/kova/machine");
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().code, platform::winerror::kFileNotFound);
    EXPECT_NE(listed.error().message.find("no simulated machine runs in"), std::string::npos);
}

// A machine whose socket the caller may not connect to is named as a refusal, not as a
// machine that does not run.
TEST(MachineCtl, AMachineTheCallerMayNotReachIsAccessDenied) {
    if (!testsupport::canActAsOtherUser()) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    testsupport::TempRoot root;
    ::chmod(root.path().c_str(), 0755);
    // The temporary root was opened to 0755 so that the other user can get as far as the socket.
    // The refusal then comes from the socket's own mode, 0600.
    const fs::path dir = root / "machine";
    fs::create_directories(dir);
    const std::string path = hw::machineSocket(dir).string();
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The extra byte copies the terminating zero of the path.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ::chmod(path.c_str(), 0600);

    // The callback reports by number and the check is made outside it: 1 means the listing
    // succeeded, 2 a wrong error code, 3 a message without the system's reason, and 0 the expected
    // refusal.
    int outcome = testsupport::runAsOtherUser([&] {
        auto listed = ctl::cards(dir);
        if (listed.ok()) {
            return 1;
        }
        if (listed.error().code != platform::winerror::kAccessDenied) {
            return 2;
        }
        return listed.error().message.find("Permission denied") != std::string::npos ? 0 : 3;
    });
    EXPECT_EQ(outcome, 0);
    ::close(listener);
}

}  // namespace
}  // namespace kova::sim
