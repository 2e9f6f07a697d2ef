// kovad on the host bus (KOVA_BUS=host) over a tree of files that stands in for a PC with one
// ISA card and one T440, driven by clients and by munto over its device socket.

#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "common/protocol/DriverRequests.h"
#include "common/protocol/LittleEndian.h"
#include "platform/DeviceClient.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeHostTree.h"
#include "tests/support/OtherUser.h"
#include "tests/support/ProcessStatus.h"
#include "tests/support/TempRoot.h"

namespace kova {
namespace {

using namespace protocol;
using platform::DeviceHandle;
using platform::DeviceRequest;
using testsupport::ChildProcess;
using testsupport::FakeHostTree;
using testsupport::TempRoot;

const char *kCardKey = "SYSTEM\\CurrentControlSet\\Services\\KOVA\\Parameters\\kova";

// Sets an environment variable while the object lives.
class Setting {
  public:
    Setting(const char *name, const std::string &value) : name_(name) {
        if (const char *old = ::getenv(name)) {
            previous_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~Setting() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char *name_;
    std::optional<std::string> previous_;
};

class KovadHost : public ::testing::Test {
  protected:
    KovadHost() : tree(root / "host", 3) { tree.addT440(2, 11, 1); }

    // Card 0 an ISA card at ports isaPort with its window at 0xD0000, card 1 CPU A of the
    // T440 in bus 2, slot t440Slot (the tree has it in slot 11).
    void configure(uint32_t isaPort, uint32_t t440Slot = 11) {
        platform::Registry registry;
        auto set = [&](unsigned card, const char *name, uint32_t value) {
            ASSERT_TRUE(registry.writeValue(kCardKey + std::to_string(card), name, value).ok());
        };
        set(0, "io_port", isaPort);
        set(0, "window_segment", 0xD000);
        set(0, "window_offset", 0);
        set(0, "window_size", 8192);
        set(1, "BusNumber", 2);
        set(1, "SlotNumber", t440Slot);
        set(1, "CPU", 0);
    }

    // Starts kovad; false when it ended instead of serving.
    bool startDriver() {
        kovad =
            std::make_unique<ChildProcess>("kovad", std::vector<std::string>{}, root / "kovad.out");
        return testsupport::waitUntil(
                   [&] { return kovad->waitExit(0) || DeviceHandle::open("kova").ok(); }, 10000) &&
               kovad->running();
    }

    std::string driverOutput() const { return testsupport::readFile(root / "kovad.out"); }

    static uint8_t registration(DeviceHandle &handle, unsigned card) {
        auto reply = handle.control(
            DeviceRequest{IOCTL_KOVA_REGISTER_CARD, {static_cast<uint8_t>(card), 0}, 2, {}});
        return reply.ok() && reply->output.size() == 2 ? reply->output[1] : 0xEE;
    }

    TempRoot root;
    FakeHostTree tree;
    Setting bus{"KOVA_BUS", "host"};
    Setting hostRoot{"KOVA_HOST_ROOT", (root / "host").string()};
    // The test decides who kovad runs as; a machine with a real "kova" user changes nothing.
    Setting user{"KOVA_USER", "kova-test-no-such-user"};
    std::unique_ptr<ChildProcess> kovad;
};

TEST_F(KovadHost, ServesBothCardsAndTestsTheT440MemoryInItsResourceFile) {
    configure(0x360);
    const auto cpuA = tree.functionFolder(2, 11) / "resource1";
    const auto bridge = tree.functionFolder(2, 11) / "resource0";
    std::vector<uint8_t> pattern(255);
    for (size_t i = 0; i < pattern.size(); ++i) {
        pattern[i] = static_cast<uint8_t>(0xFF - i);
    }
    tree.putBytes(cpuA, 0, pattern);
    ASSERT_TRUE(startDriver()) << driverOutput();

    auto handle = DeviceHandle::open("kova");
    ASSERT_TRUE(handle.ok());
    EXPECT_EQ(registration(*handle, 0), kRegisterFirstUser);
    EXPECT_EQ(registration(*handle, 1), kRegisterFirstUser);
    // The registration enabled CPU A's memory through the bridge registers' file and ran the
    // memory test on the CPU's resource file, which gave every byte back.
    auto enable = tree.bytesOf(bridge, 0x40, 1);
    ASSERT_EQ(enable.size(), 1u);
    EXPECT_EQ(enable[0] & 0x3, 0x3);
    EXPECT_EQ(tree.bytesOf(cpuA, 0, pattern.size()), pattern);

    auto write = ByteRequest{1, 0x1234, 0x5C}.encode();
    ASSERT_TRUE(
        handle->control(DeviceRequest{IOCTL_KOVA_WRITE_BYTE, {write.begin(), write.end()}, 6, {}})
            .ok());
    EXPECT_EQ(tree.bytesOf(cpuA, 0x1234, 1), std::vector<uint8_t>{0x5C});

    // The start logged nothing: it went as on the simulated machine.
    EXPECT_EQ(testsupport::readFile(platform::paths::driverLogFile()), "");
    // kovad's claims are where the other clients of the machine see them.
    std::string claims;
    for (const auto &entry : std::filesystem::directory_iterator(root / "run/kova/host-claims")) {
        claims += testsupport::readFile(entry.path());
    }
    EXPECT_NE(claims.find("port 0x360 0x363"), std::string::npos) << claims;
    EXPECT_NE(claims.find("memory 0xd0000 0xd1fff"), std::string::npos) << claims;
    EXPECT_NE(claims.find("memory 0xfe000000 0xfe03ffff"), std::string::npos) << claims;
}

TEST_F(KovadHost, MuntoReadsAndWritesTheWindowBytes) {
    configure(0x360);
    tree.putBytes(tree.devMem(), 0xD0200, {'K', 'O', 'V', 'A'});
    ASSERT_TRUE(startDriver()) << driverOutput();
    auto result =
        testsupport::run("munto", {"0"}, "enter 100 48 65 6C 6C 6F\ndump 200 203\nquit\ny\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(tree.bytesOf(tree.devMem(), 0xD0100, 5),
              (std::vector<uint8_t>{'H', 'e', 'l', 'l', 'o'}));
    EXPECT_NE(result.out.find("0200  4B 4F 56 41"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("KOVA"), std::string::npos) << result.out;
}

TEST_F(KovadHost, ACardOnPortsAnotherDriverHoldsFailsTheStart) {
    configure(0x3F8);
    EXPECT_FALSE(startDriver());
    std::string log = testsupport::readFile(platform::paths::driverLogFile());
    EXPECT_NE(log.find("ISA:Failed to assign resources 0 or conflict 1. Deleting device and "
                       "symbolic link..."),
              std::string::npos)
        << log;
    EXPECT_FALSE(std::filesystem::exists(root / "run/kova/kova"));
}

TEST_F(KovadHost, AT440TheSysfsTreeDoesNotShowFailsTheStart) {
    configure(0x360, 12);
    EXPECT_FALSE(startDriver());
    std::string log = testsupport::readFile(platform::paths::driverLogFile());
    EXPECT_NE(log.find("could not find T440 at Bus 2. SlotNumber 12!!!."), std::string::npos)
        << log;
    EXPECT_FALSE(std::filesystem::exists(root / "run/kova/kova"));
}

TEST_F(KovadHost, KeepsNoCapabilityItDoesNotUse) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to start kovad with privileges";
    }
    configure(0x360);
    ASSERT_TRUE(startDriver()) << driverOutput();
    const pid_t pid = kovad->pid();
    // The files standing in for /dev/port are reached without ioperm, so nothing is kept;
    // kovad stays root, as the system's user does not exist.
    for (const char *set : {"CapPrm", "CapEff", "CapBnd", "CapInh", "CapAmb"}) {
        EXPECT_EQ(testsupport::statusField(pid, set), uint64_t{0}) << set;
    }
    EXPECT_EQ(testsupport::statusField(pid, "NoNewPrivs"), uint64_t{1});
    EXPECT_EQ(testsupport::statusField(pid, "Uid"), uint64_t{0});
    // It still serves with what it opened before.
    auto handle = DeviceHandle::open("kova");
    ASSERT_TRUE(handle.ok());
    EXPECT_EQ(registration(*handle, 0), kRegisterFirstUser);
    EXPECT_EQ(registration(*handle, 1), kRegisterFirstUser);
}

TEST_F(KovadHost, TheSocketAdmitsMembersOfTheSystemGroupOnly) {
    struct group *users = ::getgrnam("users");
    if (::geteuid() != 0 || users == nullptr) {
        GTEST_SKIP() << "needs root and the group \"users\"";
    }
    const gid_t members = users->gr_gid;
    Setting group{"KOVA_GROUP", "users"};
    configure(0x360);
    ::chmod(root.path().c_str(), 0755);
    ASSERT_TRUE(startDriver()) << driverOutput();
    struct stat info {};
    ASSERT_EQ(::stat((root / "run/kova/kova").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0660u);
    EXPECT_EQ(info.st_gid, members);

    auto connect = [] {
        auto handle = DeviceHandle::open("kova");
        if (!handle.ok()) {
            return handle.error().code == platform::winerror::kAccessDenied ? 2 : 3;
        }
        auto reply = handle->control(DeviceRequest{IOCTL_KOVA_GET_CARDS, {0xFF, 0, 0, 0}, 4, {}});
        return reply.ok() && reply->output.size() == 4 ? 0 : 4;
    };
    EXPECT_EQ(testsupport::runAsOtherUserInGroup(members, connect), 0);
    EXPECT_EQ(testsupport::runAsOtherUserInGroup(testsupport::kOtherUser, connect), 2);
}

// Direct mode reaches the ISA card on the host bus itself, without kovad.
class DirectModeHost : public KovadHost {
  protected:
    DirectModeHost() {
        testsupport::writeFile(root / "etc/kova/kova.ini",
                               "[kova0]\nwindow_segment=53248\nwindow_offset=0\nio_port=864\n");
    }
    Setting direct{"KOVA_DIRECT", "1"};
};

TEST_F(DirectModeHost, MuntoWritesTheWindowAndThePortsItself) {
    auto result = testsupport::run("munto", {}, "window 2\nenter 20 5A\nquit\ny\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(tree.bytesOf(tree.devMem(), 0xD0020, 1), std::vector<uint8_t>{0x5A});
    // The last page munto selected (the standard one, 7) is in the page port's byte.
    EXPECT_EQ(tree.bytesOf(tree.devPort(), 0x362, 1), std::vector<uint8_t>{0x07});
}

TEST_F(DirectModeHost, WithoutThePrivilegeItSaysWhatIsMissing) {
    if (!testsupport::canActAsOtherUser()) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    ::chmod(root.path().c_str(), 0755);
    // The process's named mutexes live in run/kova, which the user may write to here.
    std::filesystem::create_directories(root / "run/kova");
    ::chown((root / "run/kova").c_str(), testsupport::kOtherUser, testsupport::kOtherUser);
    const std::string expected = "libvexa32mc: direct mode cannot reach the cards: cannot open " +
                                 tree.devMem().string() +
                                 ": permission denied - run as root or give the program "
                                 "CAP_SYS_RAWIO";
    const std::filesystem::path errors = root / "munto.err";
    testsupport::writeFile(errors, "");
    ::chown(errors.c_str(), testsupport::kOtherUser, testsupport::kOtherUser);
    int status = testsupport::runAsOtherUser([&] {
        auto result = testsupport::run("munto", {}, "quit\n");
        testsupport::writeFile(
            errors, result.err + "\n[exit " + std::to_string(result.exitCode) + "]\n" + result.out);
        return 0;
    });
    ASSERT_EQ(status, 0);
    std::string err = testsupport::readFile(errors);
    EXPECT_NE(err.find(expected), std::string::npos) << err;
    EXPECT_EQ(err.find(expected), err.rfind(expected)) << err;
}

}  // namespace
}  // namespace kova
