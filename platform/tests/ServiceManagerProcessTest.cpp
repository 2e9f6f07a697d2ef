/*
 * Runs real service programs through the service manager and checks them from outside, by process
 * id, socket, pid file and output file. A test installs a service key, often steers the test
 * program through environment variables that it inherits, then starts, stops, removes or boots
 * services and compares the manager's answer with what the system shows. Since the programs are
 * detached and would outlive a failed test, the fixture ends those it can still find while the
 * temporary root exists. The tests at the end try the helpers for processes, pid files, program
 * search and launching on their own.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>

#include "platform/Paths.h"
#include "platform/ServiceManager.h"
#include "platform/ServiceProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace kova::platform {
namespace {

namespace fs = std::filesystem;
using testsupport::binDir;
using testsupport::readFile;
using testsupport::TempRoot;
using testsupport::waitUntil;
using testsupport::writeFile;

// The test program's ImagePath: "kova_test_service.SYS" runs the program kova_test_service,
// which the build puts beside this test.
constexpr const char *kImage = "\\SystemRoot\\System32\\drivers\\kova_test_service.SYS";
// Upper limit in milliseconds for a start or stop that is expected to succeed.
constexpr uint32_t kStartMs = 5000;

std::string keyOf(const std::string &name) {
    return std::string(kServicesKey) + "\\" + name;
}

// Sets an environment variable for the programs a test starts, for one scope.
class ScopedEnv {
  public:
    // The old value is copied before setenv runs, because the pointer from getenv may not survive
    // the change.
    ScopedEnv(const char *name, const std::string &value) : name_(name) {
        if (const char *old = std::getenv(name)) {
            previous_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that was not set before is removed again, not left as an empty string, because
    // programs can tell the two apart.
    ~ScopedEnv() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals.
    const char *name_;
    std::optional<std::string> previous_;
};

class ServiceManagerProcessTest : public ::testing::Test {
  protected:
    // A destructor's body runs before the members are destroyed, so the pid files below the root
    // can still be read here.
    ~ServiceManagerProcessTest() override {
        // Whatever a test started and did not stop ends here, by its process id.
        std::error_code ec;
        // With the error code, a run folder that was never created gives an empty loop instead of
        // an exception thrown from a destructor.
        for (const auto &entry : fs::directory_iterator(root.path() / "run/kova", ec)) {
            if (entry.path().extension() == ".pid") {
                killTestProgram(service::readPidFile(entry.path()));
            }
        }
        for (pid_t pid : extraPids) {
            killTestProgram(pid);
        }
    }

    // Kills only a process that really runs the test program. Some tests write pid files by hand,
    // one of them with this test's own process id, and a stale id may by now belong to something
    // else.
    static void killTestProgram(std::optional<pid_t> pid) {
        if (pid && service::processRuns(*pid, "kova_test_service", {})) {
            ::kill(*pid, SIGKILL);
        }
    }

    // The process ids the test program printed to its output file.
    std::vector<pid_t> startedPids() const {
        // The file is appended to by each start, so the list holds one id for every launch in the
        // test, oldest first. It also finds programs whose pid file is already gone.
        std::string log = readFile(root.path() / "var/log/kova/kova_test_service.out");
        std::vector<pid_t> pids;
        std::regex started("started pid ([0-9]+)");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), started);
             it != std::sregex_iterator(); ++it) {
            pids.push_back(std::stoi((*it)[1]));
        }
        return pids;
    }

    std::optional<pid_t> pidOf(const std::string &service) const {
        return service::readPidFile(root.path() / "run/kova" / (service + ".pid"));
    }

    // Start type 3 is left alone by boot; tests that want an automatic service pass 2. A failed
    // ASSERT in here ends only this helper, not the test that called it.
    void installEcho(uint32_t start = 3) {
        ASSERT_TRUE(manager.install("Echo", ServiceConfig{1, start, 1, kImage}));
    }

    // The root comes first so that it is in place when the registry and the manager are made.
    TempRoot root;
    Registry registry;
    ServiceManager manager;
    // Has to be set before a program starts, since a process gets its environment at launch. With
    // it the test program serves Echo, the service most tests install.
    ScopedEnv device{"KOVA_TEST_SERVICE_DEVICE", "Echo"};
    // Programs the destructor should also end although no pid file names them any more.
    std::vector<pid_t> extraPids;
};

TEST_F(ServiceManagerProcessTest, StartRunsTheProgramDetachedAndStopEndsIt) {
    installEcho();
    ASSERT_TRUE(manager.start("echo", kStartMs));

    auto pid = pidOf("Echo");  // the key's spelling names the pid file
    ASSERT_TRUE(pid);
    EXPECT_TRUE(service::processRuns(*pid, "kova_test_service", {}));
    EXPECT_TRUE(service::socketAnswers(root.path() / "run/kova/Echo"));
    EXPECT_EQ(*manager.query("ECHO"), ServiceState::Running);
    // Detached: a session of its own, not our child, standard input from /dev/null, output
    // appended to the program's file.
    EXPECT_NE(::getsid(*pid), ::getsid(0));
    EXPECT_NE(::getpgid(*pid), ::getpgid(0));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(*pid) + "/fd/0"), "/dev/null");
    // One id in the output, equal to the one in the pid file, shows that the file names the
    // program itself and not a process in between that launched it.
    EXPECT_EQ(startedPids(), std::vector<pid_t>{*pid});

    Status again = manager.start("Echo", kStartMs);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, winerror::kServiceAlreadyRunning);

    ASSERT_TRUE(manager.stop("Echo", kStartMs));
    // Checked without waiting: stop may return success only when the process has ended.
    EXPECT_FALSE(service::processAlive(*pid));
    EXPECT_FALSE(pidOf("Echo"));
    EXPECT_EQ(*manager.query("Echo"), ServiceState::Stopped);
    EXPECT_EQ(manager.stop("Echo").error().code, winerror::kServiceNotActive);
    EXPECT_NE(readFile(root.path() / "var/log/kova/kova_test_service.out").find("stopped"),
              std::string::npos);

    // A second start appends to the same output file.
    ASSERT_TRUE(manager.start("Echo", kStartMs));
    // Two ids show that the second start kept what the first had written.
    EXPECT_EQ(startedPids().size(), 2u);
    ASSERT_TRUE(manager.stop("Echo", kStartMs));
}

TEST_F(ServiceManagerProcessTest, AProgramThatEndsFirstReportsItsExitStatus) {
    installEcho();
    // The program ends by itself with status 3 before it answers. The start must report that
    // status, not a timeout, and leave no pid file behind.
    ScopedEnv exitAtOnce("KOVA_TEST_SERVICE_EXIT", "3");
    Status started = manager.start("Echo", kStartMs);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code, winerror::kProcessAborted);
    EXPECT_NE(started.error().message.find("exit status 3"), std::string::npos)
        << started.error().message;
    EXPECT_FALSE(pidOf("Echo"));
    EXPECT_EQ(*manager.query("Echo"), ServiceState::Stopped);
}

TEST_F(ServiceManagerProcessTest, AProgramThatDoesNotAnswerInTimeIsStoppedAgain) {
    installEcho();
    ScopedEnv slow("KOVA_TEST_SERVICE_DELAY_MS", "20000");
    // The program waits 20000 ms while the start allows 300, so the time limit is sure to run out
    // first.
    Status started = manager.start("Echo", 300);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code, winerror::kServiceRequestTimeout);
    EXPECT_FALSE(pidOf("Echo"));
    // The manager has already cleared the pid file, so the id must come from the program's own
    // output.
    auto pids = startedPids();
    ASSERT_EQ(pids.size(), 1u);
    // Handed over before the check, so the program is still ended if the check fails.
    extraPids = pids;
    EXPECT_TRUE(waitUntil([&] { return !service::processAlive(pids[0]); }, 3000));
}

TEST_F(ServiceManagerProcessTest, AProgramThatIgnoresStopIsReportedAndLeftRunning) {
    installEcho();
    ScopedEnv stubborn("KOVA_TEST_SERVICE_IGNORE_TERM", "1");
    ASSERT_TRUE(manager.start("Echo", kStartMs));
    // The program ignores the request, so the stop gives up after 200 ms but does not use force.
    // The pid file stays as well, which lets the fixture end the program with SIGKILL, a signal no
    // process can ignore.
    Status stopped = manager.stop("Echo", 200);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().code, winerror::kServiceRequestTimeout);
    EXPECT_EQ(*manager.query("Echo"), ServiceState::Running);
}

TEST_F(ServiceManagerProcessTest, APidFileOfAnotherProgramDoesNotCount) {
    installEcho();
    // The pid files below are written by hand before any start, so the run folder has to be made
    // first.
    ASSERT_TRUE(paths::ensureRunDir());
    const fs::path pidFile = root.path() / "run/kova/Echo.pid";
    struct Case {
        const char *what;
        std::string content;
    };
    // The first case is a live process running another program, so looking only for a live id
    // would wrongly report Running. The second number is above the highest process id Linux hands
    // out.
    const Case cases[] = {
        {"this test's own process", std::to_string(::getpid()) + "\n"},
        {"no process", "999999999\n"},
        {"not a number", "echo\n"},
        {"empty", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(pidFile, c.content);
        EXPECT_EQ(*manager.query("Echo"), ServiceState::Stopped);
        EXPECT_EQ(manager.stop("Echo").error().code, winerror::kServiceNotActive);
        EXPECT_FALSE(fs::exists(pidFile)) << "a stale pid file is cleared";
    }
    // And the service starts over a stale pid file.
    writeFile(pidFile, std::to_string(::getpid()) + "\n");
    ASSERT_TRUE(manager.start("Echo", kStartMs));
    // The start must have replaced the id written above with the new program's.
    EXPECT_NE(*pidOf("Echo"), ::getpid());
    ASSERT_TRUE(manager.stop("Echo", kStartMs));
}

TEST_F(ServiceManagerProcessTest, RemovingARunningServiceMarksItUntilItStops) {
    installEcho();
    ASSERT_TRUE(manager.start("Echo", kStartMs));
    // The call succeeds but only marks the key, since the program still runs; the key goes when
    // the service stops.
    ASSERT_TRUE(manager.remove("Echo"));
    EXPECT_EQ(*registry.readValue(keyOf("Echo"), "DeleteFlag"), RegData(uint32_t{1}));
    EXPECT_EQ(*manager.query("Echo"), ServiceState::Running);

    Status again = manager.remove("Echo");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, winerror::kServiceMarkedForDelete);
    EXPECT_EQ(manager.start("Echo").error().code, winerror::kServiceMarkedForDelete);
    // The marked key still holds the name, so installing reports that the service exists rather
    // than replacing it.
    EXPECT_EQ(manager.install("Echo", ServiceConfig{}).error().code, winerror::kServiceExists);

    ASSERT_TRUE(manager.stop("Echo", kStartMs));
    // No second remove is made: the stop itself finishes the deletion.
    EXPECT_EQ(registry.openKey(keyOf("Echo")).error().code, winerror::kFileNotFound);
    EXPECT_EQ(manager.query("Echo").error().code, winerror::kServiceDoesNotExist);
}

TEST_F(ServiceManagerProcessTest, AMarkedServiceWhoseProgramDiesIsDeletedWhenNoticed) {
    installEcho();
    ASSERT_TRUE(manager.start("Echo", kStartMs));
    ASSERT_TRUE(manager.remove("Echo"));
    // Read before the kill, because the query below clears the pid file.
    auto pid = pidOf("Echo");
    ASSERT_TRUE(pid);
    ::kill(*pid, SIGKILL);
    // A signal takes effect some time after kill returns, so the test waits for the end before
    // asking the manager.
    ASSERT_TRUE(waitUntil([&] { return !service::processAlive(*pid); }, 3000));

    // This query is what notices the dead program and deletes the marked service, so it must come
    // before the checks on the key and the pid file.
    EXPECT_EQ(manager.query("Echo").error().code, winerror::kServiceDoesNotExist);
    EXPECT_EQ(registry.openKey(keyOf("Echo")).error().code, winerror::kFileNotFound);
    EXPECT_FALSE(pidOf("Echo"));
}

TEST_F(ServiceManagerProcessTest, BootStartsTheAutomaticServicesThatAreNotRunning) {
    // Links named after the services stand for their programs; each serves the device of
    // its link's name.
    ScopedEnv noFixedDevice("KOVA_TEST_SERVICE_DEVICE", "");
    const fs::path links = root.path() / "programs";
    fs::create_directories(links);
    for (const char *name : {"alpha", "beta", "gamma", "delta"}) {
        fs::create_symlink(binDir() / "kova_test_service", links / name);
    }
    // The links' folder goes in front and the old search path is kept behind it.
    ScopedEnv path("PATH", links.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : ""));

    // Without an image path the program is named after the service, which leads the search to the
    // link.
    ASSERT_TRUE(manager.install("alpha", ServiceConfig{1, 2, 1, {}}));
    ASSERT_TRUE(manager.install("beta", ServiceConfig{1, 3, 1, {}}));
    ASSERT_TRUE(manager.install("gamma", ServiceConfig{1, 2, 1, {}}));
    ASSERT_TRUE(manager.install("delta", ServiceConfig{1, 2, 1, {}}));
    // No link has this name, so if boot tried a service of start type 4, it would show up as an
    // extra failed result.
    ASSERT_TRUE(manager.install("missing", ServiceConfig{1, 4, 1, {}}));
    ASSERT_TRUE(manager.start("gamma", kStartMs));
    const pid_t gammaPid = *pidOf("gamma");

    auto results = manager.boot();
    // Three services have start type 2, but gamma runs already and is left out, so only alpha and
    // delta are reported.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].first, "alpha");
    EXPECT_TRUE(results[0].second) << results[0].second.error().message;
    EXPECT_EQ(results[1].first, "delta");
    EXPECT_TRUE(results[1].second) << results[1].second.error().message;

    EXPECT_EQ(*manager.query("alpha"), ServiceState::Running);
    EXPECT_EQ(*manager.query("beta"), ServiceState::Stopped);
    EXPECT_EQ(*manager.query("delta"), ServiceState::Running);
    // An unchanged id shows that gamma was not restarted.
    EXPECT_EQ(*pidOf("gamma"), gammaPid);
    EXPECT_TRUE(service::socketAnswers(root.path() / "run/kova/alpha"));

    EXPECT_TRUE(manager.boot().empty()) << "everything automatic runs already";
    for (const char *name : {"alpha", "gamma", "delta"}) {
        EXPECT_TRUE(manager.stop(name, kStartMs)) << name;
    }
}

TEST_F(ServiceManagerProcessTest, BootReportsAServiceThatFailsAndGoesOn) {
    installEcho(2);
    ASSERT_TRUE(manager.install("Broken", ServiceConfig{1, 2, 1, "..\\evil.SYS"}));
    ASSERT_TRUE(manager.install("Absent", ServiceConfig{1, 2, 1, "no_such_program_here"}));
    auto results = manager.boot();
    // All three are reported in the order they were installed, and the failure of Broken does not
    // keep Absent from being tried.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[0].second);
    EXPECT_EQ(results[1].first, "Broken");
    EXPECT_EQ(results[1].second.error().code, winerror::kInvalidName);
    EXPECT_EQ(results[2].first, "Absent");
    EXPECT_EQ(results[2].second.error().code, winerror::kFileNotFound);
    EXPECT_TRUE(manager.stop("Echo", kStartMs));
}

TEST_F(ServiceManagerProcessTest, TwoStartsAtOnceRunTheProgramOnce) {
    installEcho();
    std::vector<pid_t> starters;
    for (int i = 0; i < 2; ++i) {
        // Separate processes share no memory, so whatever keeps the second start out has to work
        // between processes.
        pid_t pid = ::fork();
        if (pid == 0) {
            // The exit code carries the result back: 0 for started, 1 for already running, 2 for
            // anything else. Leaving through _exit skips the fixture's destructor in the child,
            // which would otherwise clean up under the parent.
            Status started = ServiceManager().start("Echo", kStartMs);
            ::_exit(started ? 0 : started.error().code == winerror::kServiceAlreadyRunning ? 1 : 2);
        }
        starters.push_back(pid);
    }
    std::vector<int> codes;
    for (pid_t pid : starters) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    // Either child may win, so the codes are sorted before they are compared.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<int>{0, 1}));
    EXPECT_EQ(startedPids().size(), 1u);
    EXPECT_TRUE(manager.stop("Echo", kStartMs));
}

TEST(ServiceManagerHelperTest, AZombieHasEnded) {
    pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    // Not reaped yet: the process is a zombie, which has ended.
    EXPECT_TRUE(waitUntil([&] { return !service::processAlive(child); }, 3000));
    // Signal 0 delivers nothing and only asks whether the id exists. It succeeds for a zombie, so
    // processAlive needs more than this call.
    EXPECT_EQ(::kill(child, 0), 0) << "the zombie still has its process id";
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(service::processAlive(::getpid()));
    // To kill, 0 and -1 mean groups of processes rather than one, so neither may count as a live
    // process.
    EXPECT_FALSE(service::processAlive(0));
    EXPECT_FALSE(service::processAlive(-1));
}

TEST(ServiceManagerHelperTest, PidFilesHoldOneProcessId) {
    TempRoot root;
    const fs::path file = root.path() / "x.pid";
    struct Case {
        const char *content;
        std::optional<pid_t> pid;
    };
    // The newline is optional, but anything else around the digits spoils the file, and so do
    // zero, negative numbers and a number too large for a process id.
    const Case cases[] = {
        {"123\n", 123},          {"123", 123},
        {"", std::nullopt},      {"0\n", std::nullopt},
        {"-5\n", std::nullopt},  {"12x\n", std::nullopt},
        {"x12\n", std::nullopt}, {"99999999999999\n", std::nullopt},
    };
    for (const Case &c : cases) {
        writeFile(file, c.content);
        EXPECT_EQ(service::readPidFile(file), c.pid) << c.content;
    }
    EXPECT_EQ(service::readPidFile(root.path() / "missing.pid"), std::nullopt);
    ASSERT_TRUE(service::writePidFile(file, 4242));
    EXPECT_EQ(readFile(file), "4242\n");
}

TEST(ServiceManagerHelperTest, ProgramsAreFoundBesideThisProgramThenOnPath) {
    TempRoot root;
    auto beside = service::findProgram("kova_test_service");
    ASSERT_TRUE(beside) << beside.error().message;
    EXPECT_EQ(*beside, binDir() / "kova_test_service");

    const fs::path folder = root.path() / "bin";
    // The file beside it lacks the right to execute, and the folder usually has that right without
    // being a program, so the search must check both the mode and the kind of file.
    writeFile(folder / "runnable", "#!/bin/sh\n");
    fs::permissions(folder / "runnable", fs::perms::owner_all);
    writeFile(folder / "plainfile", "data");
    fs::permissions(folder / "plainfile", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(folder / "folder");
    // The search has to get past the empty entries at the front to reach the folder, and a
    // directory that does not exist must not turn a miss into another error.
    ScopedEnv path("PATH", "::" + folder.string() + ":/nonexistent");
    EXPECT_EQ(*service::findProgram("runnable"), folder / "runnable");
    for (const char *name : {"plainfile", "folder", "nowhere"}) {
        auto missing = service::findProgram(name);
        ASSERT_FALSE(missing) << name;
        EXPECT_EQ(missing.error().code, winerror::kFileNotFound);
    }
}

TEST(ServiceManagerHelperTest, AFileThatCannotRunFailsTheLaunchWithItsReason) {
    TempRoot root;
    const fs::path file = root.path() / "notrunnable";
    writeFile(file, "data");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    // The failure must come back from launch itself, with the path in its message, and not only
    // show later as a program that ended.
    auto launched = service::DetachedProgram::launch(file, root.path() / "out");
    ASSERT_FALSE(launched);
    EXPECT_NE(launched.error().message.find("cannot run " + file.string()), std::string::npos)
        << launched.error().message;
    auto missing = service::DetachedProgram::launch(root.path() / "absent", root.path() / "out");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, winerror::kFileNotFound);
}

}  // namespace
}  // namespace kova::platform
