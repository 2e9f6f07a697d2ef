// The library as its users get it: installed with cmake --install into a fresh prefix, then
// used from there by a C program written only from the installed headers (built with the
// pkg-config line of the README and an rpath) and by the Python package, each against two T380
// cards joined by a line, configured with kovasetup and loaded with galvor380 under kovasim and
// kovad.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "tests/support/LinkedPair.h"
#include "tests/support/RunningSystem.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using testsupport::RunResult;

// A library built with the sanitizers needs their runtimes in the program that loads it.
constexpr bool kSanitized = KOVA_INSTALLED_SANITIZE != 0;

RunResult shell(const std::string &command) {
    return testsupport::run("/bin/sh", {"-c", command});
}

// Sets an environment variable for the processes the test starts, and restores it.
class ScopedEnv {
  public:
    ScopedEnv(const char *name, const std::string &value) : name_(name) {
        if (const char *old = ::getenv(name)) {
            previous_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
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

class InstalledClients : public ::testing::Test {
  protected:
    // One prefix for the suite: the library's components (library; headers, pkg-config file)
    // and the Python package's, as cmake --install puts them.
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "kova-prefix-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        prefix_ = pattern;
        for (const char *component : {"libvexa32mc", "libvexa32mc-dev", "kova_python"}) {
            RunResult install =
                testsupport::run(KOVA_CMAKE, {"--install", KOVA_BUILD_DIR, "--prefix",
                                              prefix_.string(), "--component", component});
            ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
        }
    }
    static void TearDownTestSuite() { fs::remove_all(prefix_); }

    // kova.ini and the registry for two ISA cards, kovad, and both cards loaded.
    void SetUp() override {
        ASSERT_FALSE(prefix_.empty());
        machine_ = std::make_unique<testsupport::RunningSystem>(root_, testsupport::kLinkedT380Pair);
        ::setenv("KOVA_UI", "none", 1);
        ASSERT_EQ(testsupport::startLinkedPair(root_, *machine_, KOVA_FIRMWARE_DIR), "");
    }
    void TearDown() override { ::unsetenv("KOVA_UI"); }

    static fs::path pkgConfigDir() {
        for (const auto &entry : fs::recursive_directory_iterator(prefix_)) {
            if (entry.path().filename() == "vexa32mc.pc") {
                return entry.path().parent_path();
            }
        }
        return {};
    }

    // The sanitizer runtimes, for a program that does not link them itself (the interpreter).
    static std::string sanitizerPreload() {
        RunResult asan = shell("cc -print-file-name=libasan.so");
        RunResult ubsan = shell("cc -print-file-name=libubsan.so");
        return testsupport::linesOf(asan.out).at(0) + " " + testsupport::linesOf(ubsan.out).at(0);
    }

    // Builds examples/link_pair.c with the README's one line: the headers and library of the
    // prefix, found by pkg-config, and an rpath to the prefix's library folder; no include
    // path of the source tree. The program's path, or empty (with a failure) when it did not
    // build.
    fs::path buildLinkPair() {
        const fs::path pcDir = pkgConfigDir();
        if (pcDir.empty()) {
            ADD_FAILURE() << "vexa32mc.pc was not installed";
            return {};
        }
        ScopedEnv pkgConfigPath("PKG_CONFIG_PATH", pcDir.string());
        const fs::path program = root_ / "link_pair";
        RunResult build =
            shell(std::string("cc -std=c99 -Wall -Wextra -pedantic -Werror ") +
                  (kSanitized ? "-fsanitize=address,undefined " : "") + KOVA_SOURCE_DIR +
                  "/examples/link_pair.c $(pkg-config --cflags --libs vexa32mc) "
                  "-Wl,-rpath,$(pkg-config --variable=libdir vexa32mc) -o " +
                  program.string());
        if (build.exitCode != 0) {
            ADD_FAILURE() << build.out << build.err;
            return {};
        }
        return program;
    }

    // The environment the interpreter needs: the prefix's package on its path and, in a
    // sanitizer build, the sanitizer runtimes the library needs.
    struct PythonEnvironment {
        ScopedEnv path{"PYTHONPATH", (prefix_ / KOVA_PYTHON_DIR).string()};
        std::optional<ScopedEnv> preload;
        std::optional<ScopedEnv> asanOptions;
        PythonEnvironment() {
            if (kSanitized) {
                preload.emplace("LD_PRELOAD", sanitizerPreload());
                asanOptions.emplace("ASAN_OPTIONS", "detect_leaks=0");
            }
        }
    };

    // Runs the interpreter in that environment; -B: no byte-code files in the source tree or
    // the prefix.
    static RunResult runPython(std::vector<std::string> args) {
        PythonEnvironment environment;
        args.insert(args.begin(), "-B");
        return testsupport::run(KOVA_PYTHON, args);
    }

    inline static fs::path prefix_;
    testsupport::TempRoot root_;
    std::unique_ptr<testsupport::RunningSystem> machine_;
};

// The counters link_pair printed: section heading -> counter name -> change.
using CounterChanges = std::map<std::string, std::map<std::string, long>>;

CounterChanges counterChanges(const std::string &output) {
    CounterChanges changes;
    std::string section;
    for (const std::string &line : testsupport::linesOf(output)) {
        if (line.rfind("  ", 0) != 0) {
            section = line;
            continue;
        }
        // "  NAME   AFTER (+CHANGE)": the name's words, then the two numbers.
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string word; words >> word;) {
            tokens.push_back(word);
        }
        if (tokens.size() < 3 || tokens.back().size() < 3 || tokens.back().front() != '(') {
            continue;
        }
        std::string name = tokens[0];
        for (std::size_t i = 1; i + 2 < tokens.size(); ++i) {
            name += " " + tokens[i];
        }
        const std::string &change = tokens.back();
        changes[section][name] = std::stol(change.substr(1, change.size() - 2));
    }
    return changes;
}

TEST_F(InstalledClients, CProgramFromTheInstalledHeadersDrivesALinkPair) {
    const fs::path program = buildLinkPair();
    ASSERT_FALSE(program.empty());
    RunResult run = testsupport::run(program.string(), {"0", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto lines = testsupport::linesOf(run.out);
    ASSERT_GE(lines.size(), 3u) << run.out;
    // The firmware opened both links at start (auto_open in the default record).
    EXPECT_EQ(lines[0], "open: card 0 open already, card 1 open already");
    EXPECT_EQ(
        lines[1],
        "transparent: card 0 -> card 1, 39 bytes sent, 39 bytes received transparent: intact");
    EXPECT_EQ(lines[2],
              "normal: card 1 -> card 0, 32 bytes sent, 32 bytes received normal: intact");

    // Each card sent one text and received one: one bid, one text block and one EOT each way,
    // answered by ACK0 and ACK1; no other frame and no protocol error.
    const std::map<std::string, long> frameChanges = {
        {"ENQ:", 1}, {"ACK0:", 1}, {"ACK1:", 1}, {"WACK:", 0}, {"EOT:", 1}, {"ETX:", 1},
        {"ETB:", 0}, {"ITB:", 0},  {"RVI:", 0},  {"TTD:", 0},  {"NAK:", 0}};
    const CounterChanges changes = counterChanges(run.out);
    for (const char *card : {"0", "1"}) {
        const auto &operational = changes.at(std::string("OperationalStats of card ") + card);
        EXPECT_EQ(operational.size(), 42u) << run.out;
        for (const auto &[frame, change] : frameChanges) {
            EXPECT_EQ(operational.at("Frames sent " + frame), change) << "card " << card << frame;
            EXPECT_EQ(operational.at("Frames received " + frame), change)
                << "card " << card << frame;
        }
        const auto &errors = changes.at(std::string("BscErrorStats of card ") + card);
        ASSERT_EQ(errors.size(), 23u) << run.out;
        for (const auto &[name, change] : errors) {
            EXPECT_EQ(change, 0) << "card " << card << ": " << name;
        }
        EXPECT_EQ(errors.count("Receiver text discards, bad BCC:"), 1u) << run.out;
    }
}

TEST_F(InstalledClients, CProgramWithoutARegisteredCardSaysWhich) {
    const fs::path program = buildLinkPair();
    ASSERT_FALSE(program.empty());
    RunResult unknown = testsupport::run(program.string(), {"0", "7"});
    EXPECT_EQ(unknown.exitCode, 3) << unknown.out << unknown.err;
    EXPECT_EQ(unknown.err, "link_pair: card 7 could not be registered\n");
    RunResult same = testsupport::run(program.string(), {"1", "1"});
    EXPECT_EQ(same.exitCode, 1);
    machine_->stopDriver();
    RunResult noDriver = testsupport::run(program.string(), {"0", "1"});
    EXPECT_EQ(noDriver.exitCode, 2);
    EXPECT_EQ(noDriver.err, "link_pair: the driver could not be opened\n");
}

TEST_F(InstalledClients, PythonPackageFromTheInstallPrefix) {
    ScopedEnv cards("KOVA_TEST_CARDS", "0 1");
    ScopedEnv installPrefix("KOVA_TEST_PREFIX", prefix_.string());
    RunResult tests = runPython(
        {"-m", "unittest", "discover", "-v", "-s", std::string(KOVA_SOURCE_DIR) + "/python/tests"});
    EXPECT_EQ(tests.exitCode, 0) << tests.out << tests.err;
    // unittest reports on standard error; every test ran, none was skipped.
    EXPECT_NE(tests.err.find("\nOK\n"), std::string::npos) << tests.err;
    EXPECT_EQ(tests.err.find("skipped"), std::string::npos) << tests.err;
    EXPECT_NE(tests.err.find("test_texts_cross_both_ways"), std::string::npos) << tests.err;
}

// The Python example on the installed package does what the C program does, and prints the
// same: the same texts, every counter under the same name with the same change.
TEST_F(InstalledClients, PythonLinkPairPrintsWhatTheCProgramPrints) {
    const fs::path program = buildLinkPair();
    ASSERT_FALSE(program.empty());
    RunResult c = testsupport::run(program.string(), {"0", "1"});
    ASSERT_EQ(c.exitCode, 0) << c.out << c.err;
    RunResult python =
        runPython({std::string(KOVA_SOURCE_DIR) + "/examples/link_pair.py", "0", "1"});
    ASSERT_EQ(python.exitCode, 0) << python.out << python.err;

    const auto cLines = testsupport::linesOf(c.out);
    const auto pythonLines = testsupport::linesOf(python.out);
    ASSERT_GE(pythonLines.size(), 3u) << python.out;
    EXPECT_EQ(std::vector(pythonLines.begin(), pythonLines.begin() + 3),
              std::vector(cLines.begin(), cLines.begin() + 3));
    const CounterChanges cChanges = counterChanges(c.out);
    EXPECT_EQ(cChanges.size(), 4u) << c.out;
    EXPECT_EQ(counterChanges(python.out), cChanges) << python.out;
    EXPECT_EQ(pythonLines.size(), cLines.size());
}

TEST_F(InstalledClients, PythonLinkPairRefusals) {
    const std::string script = std::string(KOVA_SOURCE_DIR) + "/examples/link_pair.py";
    RunResult unknown = runPython({script, "0", "7"});
    EXPECT_EQ(unknown.exitCode, 3) << unknown.out << unknown.err;
    EXPECT_EQ(unknown.err, "link_pair.py: card 7 could not be registered\n");
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{script, "1", "1"}, {script, "0", "16"}, {script, "0"}}) {
        EXPECT_EQ(runPython(args).exitCode, 1) << args.back();
    }
    machine_->stopDriver();
    RunResult noDriver = runPython({script, "0", "1"});
    EXPECT_EQ(noDriver.exitCode, 2);
    EXPECT_EQ(noDriver.err, "link_pair.py: the driver could not be opened\n");
}

// kovad restarted while a Python application runs: its call on the old registration fails at
// once with the library's time-out result, and after its next set-up and registration it goes
// on without restarting itself.
TEST_F(InstalledClients, PythonApplicationGoesOnAfterKovadRestarts) {
    PythonEnvironment environment;
    const fs::path steps = root_ / "steps";
    fs::create_directory(steps);
    testsupport::ChildProcess client(
        KOVA_PYTHON,
        {"-B", std::string(KOVA_SOURCE_DIR) + "/tests/installed/kovad_restart_client.py", "0",
         steps.string()},
        root_ / "client.out");
    ASSERT_TRUE(testsupport::waitUntil([&] { return fs::exists(steps / "ready"); }, 30000))
        << testsupport::readFile(root_ / "client.out");
    ASSERT_EQ(machine_->stopDriver(), 0) << machine_->driverOutput();
    ASSERT_TRUE(machine_->startDriver()) << machine_->driverOutput();
    testsupport::writeFile(steps / "restarted", "");

    const std::optional<int> exit = client.waitExit(30000);
    const std::string output = testsupport::readFile(root_ / "client.out");
    ASSERT_EQ(exit, std::optional<int>(0)) << output;
    const auto lines = testsupport::linesOf(output);
    ASSERT_EQ(lines.size(), 7u) << output;
    EXPECT_EQ(lines[0], "registered: 2");
    EXPECT_EQ(lines[1].rfind("version: BSC V2", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "old registration: TIMEOUT");
    EXPECT_EQ(lines[3], "setup: 1");
    // kovad gave back the registrations of the connection that closed: first user again.
    EXPECT_EQ(lines[4], "registered: 2");
    EXPECT_EQ(lines[5], lines[1]);
    EXPECT_EQ(lines[6], "stats: 42");
}

}  // namespace
}  // namespace kova
