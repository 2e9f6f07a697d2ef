/*
 * Checks the parts of the service manager that need no running program: the registry keys it
 * writes, the names it accepts, the program and device it derives, and the codes it gives for
 * missing or stopped services. The manager and a separate registry object work on the same hive,
 * so a test changes state through one and inspects it through the other. The last test takes away
 * write access and removes a service from a child process, to see that the refusal is reported and
 * the key survives.
 */
#include "platform/ServiceManager.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/TempRoot.h"

namespace kova::platform {
namespace {

using testsupport::TempRoot;

// Gives the full registry path of a service's key.
std::string keyOf(const std::string &name) {
    return std::string(kServicesKey) + "\\" + name;
}

class ServiceManagerTest : public ::testing::Test {
  protected:
    // Declared first, so the root is in place before the registry and the manager are made.
    TempRoot root;
    Registry registry;
    ServiceManager manager;
};

TEST_F(ServiceManagerTest, InstallWritesTheServiceKey) {
    ASSERT_TRUE(manager.install("KOVA", ServiceConfig{}));
    auto values = registry.values(keyOf("KOVA"));
    ASSERT_TRUE(values);
    // Three values and no ImagePath: an empty image path in the configuration is not stored.
    ASSERT_EQ(values->size(), 3u);
    EXPECT_EQ((*values)[0].name, "Type");
    EXPECT_EQ((*values)[0].data, RegData(uint32_t{1}));
    EXPECT_EQ((*values)[1].name, "Start");
    EXPECT_EQ((*values)[1].data, RegData(uint32_t{2}));
    EXPECT_EQ((*values)[2].name, "ErrorControl");
    EXPECT_EQ((*values)[2].data, RegData(uint32_t{1}));

    // The fields are type, start, error control and image path, in that order.
    ServiceConfig helper{1, 3, 0, "\\SystemRoot\\System32\\drivers\\Conf440.SYS"};
    ASSERT_TRUE(manager.install("Conf440", helper));
    EXPECT_EQ(*registry.readValue(keyOf("Conf440"), "ImagePath"),
              RegData(std::string("\\SystemRoot\\System32\\drivers\\Conf440.SYS")));
    EXPECT_EQ(*registry.readValue(keyOf("Conf440"), "Start"), RegData(uint32_t{3}));
}

TEST_F(ServiceManagerTest, InstallingTwiceIsServiceExistsAndChangesNothing) {
    ASSERT_TRUE(manager.install("KOVA", ServiceConfig{}));
    // The name differs only in case, and the start type and image path differ from the first
    // install, so any partial write would show in the checks below.
    Status again = manager.install("kova", ServiceConfig{1, 4, 0, "x.SYS"});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, winerror::kServiceExists);
    EXPECT_EQ(*registry.readValue(keyOf("KOVA"), "Start"), RegData(uint32_t{2}));
    EXPECT_FALSE(registry.readValue(keyOf("KOVA"), "ImagePath"));
}

TEST_F(ServiceManagerTest, ServiceNamesThatCannotBeFileNamesAreRefused) {
    // The name becomes part of file names such as the pid file, so separators, the two dot names,
    // control characters and the empty name are refused. A query refuses them with the same code
    // instead of calling the service missing.
    for (const char *name : {"", "a/b", "a\\b", ".", "..", "tab\there"}) {
        Status installed = manager.install(name, ServiceConfig{});
        ASSERT_FALSE(installed) << name;
        EXPECT_EQ(installed.error().code, winerror::kInvalidName) << name;
        EXPECT_EQ(manager.query(name).error().code, winerror::kInvalidName) << name;
    }
}

TEST_F(ServiceManagerTest, MissingServicesDoNotExist) {
    EXPECT_EQ(manager.remove("KOVA").error().code, winerror::kServiceDoesNotExist);
    EXPECT_EQ(manager.start("KOVA").error().code, winerror::kServiceDoesNotExist);
    EXPECT_EQ(manager.stop("KOVA").error().code, winerror::kServiceDoesNotExist);
    EXPECT_EQ(manager.query("KOVA").error().code, winerror::kServiceDoesNotExist);
    EXPECT_EQ(manager.programOf("KOVA").error().code, winerror::kServiceDoesNotExist);
}

TEST_F(ServiceManagerTest, ProgramsAndDevicesFollowTheNamesAndImagePath) {
    struct Case {
        const char *service;
        const char *imagePath;  // nullptr: none stored
        uint32_t code;          // 0: found
        const char *program;
        const char *device;
    };
    // The program is the last part of the image path, without .SYS in either case and in lower
    // case: "\SystemRoot\System32\drivers\Conf440.SYS" gives conf440. The name kova becomes kovad.
    // The device follows the service name instead, so Helper keeps Helper. In Dots, taking .SYS
    // off "...SYS" leaves "..", and Folder leaves nothing, so both are refused.
    const Case cases[] = {
        {"KOVA", nullptr, 0, "kovad", "kova"},
        {"kova", nullptr, 0, "kovad", "kova"},
        {"Conf440", nullptr, 0, "conf440", "CONF440"},
        {"CONF440", nullptr, 0, "conf440", "CONF440"},
        {"Echo", nullptr, 0, "echo", "Echo"},
        {"Helper", "\\SystemRoot\\System32\\drivers\\Conf440.SYS", 0, "conf440", "Helper"},
        {"Main", "\\SystemRoot\\System32\\drivers\\kova.sys", 0, "kovad", "Main"},
        {"Other", "\\SystemRoot\\System32\\drivers\\Other.SYS", 0, "other", "Other"},
        {"Plain", "/opt/kova/bin/kovad", 0, "kovad", "Plain"},
        {"Bare", "kova_test_service", 0, "kova_test_service", "Bare"},
        {"Empty", "", 0, "empty", "Empty"},
        {"Climb", "..\\..\\bin\\sh", winerror::kInvalidName, "", ""},
        {"Climb2", "/usr/lib/../bin/sh", winerror::kInvalidName, "", ""},
        {"Dots", "\\drivers\\...SYS", winerror::kInvalidName, "", ""},
        {"Folder", "\\drivers\\", winerror::kInvalidName, "", ""},
        {"Control", "\\drivers\\a\x01.SYS", winerror::kInvalidName, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.service);
        ServiceConfig config;
        if (c.imagePath != nullptr) {
            config.imagePath = c.imagePath;
        }
        (void)registry.deleteTree(kServicesKey);  // one service at a time
        // Installing accepts even the bad image paths; they are refused only when the program is
        // worked out, by programOf and by start alike.
        ASSERT_TRUE(manager.install(c.service, config));
        auto program = manager.programOf(c.service);
        if (c.code == 0) {
            ASSERT_TRUE(program) << program.error().message;
            EXPECT_EQ(program->program, c.program);
            EXPECT_EQ(program->device, c.device);
        } else {
            ASSERT_FALSE(program);
            EXPECT_EQ(program.error().code, c.code);
            EXPECT_EQ(manager.start(c.service).error().code, c.code);
        }
    }
}

TEST_F(ServiceManagerTest, RemovingAStoppedServiceDeletesItsKey) {
    ASSERT_TRUE(manager.install("KOVA", ServiceConfig{}));
    // Gives the service a branch below its key, so the removal has to take a whole tree and not a
    // single key.
    ASSERT_TRUE(
        registry.writeValue(keyOf("KOVA") + "\\Parameters\\kova0", "io_port", uint32_t{0x360}));
    ASSERT_TRUE(manager.remove("kova"));
    EXPECT_EQ(registry.openKey(keyOf("KOVA")).error().code, winerror::kFileNotFound);
    EXPECT_TRUE(registry.openKey(kServicesKey));
}

TEST_F(ServiceManagerTest, AStoppedServiceIsStoppedAndCannotBeStopped) {
    ASSERT_TRUE(manager.install("KOVA", ServiceConfig{}));
    EXPECT_EQ(*manager.query("KOVA"), ServiceState::Stopped);
    EXPECT_EQ(manager.stop("KOVA").error().code, winerror::kServiceNotActive);
}

TEST_F(ServiceManagerTest, AProgramFoundNowhereIsFileNotFound) {
    ASSERT_TRUE(manager.install("NoSuchProgramAnywhere", ServiceConfig{}));
    Status started = manager.start("NoSuchProgramAnywhere");
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code, winerror::kFileNotFound);
    // The message names the program in lower case, as it was looked for, not the service as it was
    // installed.
    EXPECT_NE(started.error().message.find("nosuchprogramanywhere"), std::string::npos)
        << started.error().message;
}

TEST_F(ServiceManagerTest, AHiveThatCannotBeWrittenRefusesRemovalWithAccessDenied) {
    ASSERT_TRUE(manager.install("KOVA", ServiceConfig{}));
    const std::filesystem::path folder = root.path() / "var/lib/kova";
    // The empty entry is the root folder itself. An unprivileged child needs search permission on
    // every folder above the hive, or it would fail before reaching the write.
    for (const char *dir : {"", "var", "var/lib"}) {
        ::chmod((root.path() / dir).c_str(), 0755);
    }
    ::chmod(registry.hiveFile().c_str(), 0444);
    ::chmod(folder.c_str(), 0555);
    // Root writes through any file mode, so the removal runs in a child without privileges.
    pid_t pid = ::fork();
    if (pid == 0) {
        // The group is changed first, because once the user id is given up the process may no
        // longer change its group. Exit code 100 sets a failed change apart from a wrong answer by
        // the manager.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(100);
        }
        // Only a refusal with access denied gives 0; success or another error gives 1.
        Status removed = ServiceManager().remove("KOVA");
        ::_exit(!removed && removed.error().code == winerror::kAccessDenied ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod(folder.c_str(), 0755);
    // The folder is writable again before the first assertion, so a failure here does not leave a
    // root that cannot be cleaned up.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The refused removal must leave the key in the hive.
    EXPECT_TRUE(registry.openKey(keyOf("KOVA")));
}

}  // namespace
}  // namespace kova::platform
