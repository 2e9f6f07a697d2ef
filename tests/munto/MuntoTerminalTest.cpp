// munto driven through a pseudo-terminal, as a user at a console drives it: keys stop a
// repeated dump and pause a dump, the quit question takes one key without Enter, and the
// terminal is given back as it was, also when Ctrl-C ends munto in the middle of a dump.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "tests/munto/MuntoSystem.h"

namespace kova::testsupport {
namespace {

constexpr const char *kPausePrompt = "Press any key to continue or 'q' to stop...";

// munto on the slave side of a pseudo-terminal; the test types on the master side and reads
// what the terminal shows. Ends munto by its process id if the test does not.
class PtySession {
  public:
    explicit PtySession(const std::vector<std::string> &args) {
        std::string path = programPath("munto");
        std::vector<std::string> store{path};
        store.insert(store.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &arg : store) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            ::execv(path.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~PtySession() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) {
            ::close(master_);
        }
    }

    bool started() const { return pid_ > 0 && master_ >= 0; }

    void type(const std::string &keys) {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads the terminal until `wanted` has appeared `times` times in what was shown since
    // the last mark; false after timeoutMs.
    bool waitFor(const std::string &wanted, int times = 1, int timeoutMs = 10000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (count(wanted) >= times) {
                return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0 || !readSome(static_cast<int>(left))) {
                return count(wanted) >= times;
            }
        }
    }

    // What the terminal showed since the last mark; the next waits look only past here.
    std::string sinceMark() const { return shown_.substr(mark_); }
    void mark() { mark_ = shown_.size(); }
    const std::string &shown() const { return shown_; }

    // Waits for munto to end; its exit code, or -1 - signal number.
    int waitExit(int timeoutMs = 10000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1 - WTERMSIG(status);
            }
            readSome(10);
        }
        return -1000;
    }

    // The terminal's settings as munto left them (the master answers for its slave).
    termios settings() const {
        termios t{};
        EXPECT_EQ(::tcgetattr(master_, &t), 0);
        return t;
    }

  private:
    int count(const std::string &wanted) const {
        int n = 0;
        for (size_t at = shown_.find(wanted, mark_); at != std::string::npos;
             at = shown_.find(wanted, at + wanted.size())) {
            ++n;
        }
        return n;
    }
    bool readSome(int timeoutMs) {
        pollfd fd{master_, POLLIN, 0};
        if (::poll(&fd, 1, timeoutMs) <= 0) {
            return false;
        }
        char buffer[4096];
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        // The terminal shows each newline as carriage return and newline.
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\r') {
                shown_ += buffer[i];
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    bool exited_ = false;
    std::string shown_;
    size_t mark_ = 0;
};

using MuntoTerminal = MuntoSystem;

TEST_F(MuntoTerminal, KeysStopRdumpPauseDumpsAndAnswerQuit) {
    PtySession munto({});
    ASSERT_TRUE(munto.started());
    ASSERT_TRUE(munto.waitFor("munto> ")) << munto.shown();
    termios before = munto.settings();

    munto.type("enter 5 4B 4F 56 41\n");
    ASSERT_TRUE(munto.waitFor("KOVA\n")) << munto.shown();
    ASSERT_TRUE(munto.waitFor("munto> ", 2));

    // rdump repeats until a key and then "q" stop it.
    munto.mark();
    munto.type("rdump 0 1F\n");
    ASSERT_TRUE(munto.waitFor("0010  ", 3)) << munto.sinceMark();
    munto.type("x");
    ASSERT_TRUE(munto.waitFor(kPausePrompt)) << munto.sinceMark();
    munto.mark();
    munto.type("q");
    ASSERT_TRUE(munto.waitFor("munto> ")) << munto.sinceMark();
    EXPECT_EQ(munto.sinceMark(), "\nmunto> ");

    // A range with no line start in it stops too.
    munto.mark();
    munto.type("rdump 5 8\n");
    ASSERT_TRUE(munto.waitFor("KOVA\n", 3)) << munto.sinceMark();
    munto.type("k");
    ASSERT_TRUE(munto.waitFor(kPausePrompt));
    munto.type("Q");
    ASSERT_TRUE(munto.waitFor("munto> ")) << munto.sinceMark();

    // A key typed with the command pauses the dump at its first line start; any key goes on.
    munto.mark();
    munto.type("dump 0 1FF\nx");
    ASSERT_TRUE(munto.waitFor(kPausePrompt)) << munto.sinceMark();
    munto.type(" ");
    ASSERT_TRUE(munto.waitFor("munto> ")) << munto.sinceMark();
    std::string shown = munto.sinceMark();
    EXPECT_NE(shown.find("   \n" + std::string(kPausePrompt) + "\n0000  00 00 00 00 00 4B 4F"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("\n01F0  "), std::string::npos) << shown;

    // ...and "q" ends it there.
    munto.mark();
    munto.type("dump 0 1FF\nx");
    ASSERT_TRUE(munto.waitFor(kPausePrompt)) << munto.sinceMark();
    munto.type("q");
    ASSERT_TRUE(munto.waitFor("munto> ")) << munto.sinceMark();
    EXPECT_EQ(munto.sinceMark().find("0000  "), std::string::npos) << munto.sinceMark();

    // The terminal reads lines again between commands.
    termios between = munto.settings();
    EXPECT_EQ(between.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO));

    // Quit outside the standard window: one key answers, without Enter.
    munto.type("window 2\n");
    ASSERT_TRUE(munto.waitFor("Set port offset 0002 = 02\n"));
    munto.mark();
    munto.type("quit\n");
    ASSERT_TRUE(munto.waitFor("(y/n) ")) << munto.sinceMark();
    munto.type("y");
    EXPECT_EQ(munto.waitExit(), 0);
    EXPECT_NE(munto.sinceMark().find("(y/n) y\nSet port offset 0002 = 07\n"), std::string::npos)
        << munto.sinceMark();
}

TEST_F(MuntoTerminal, CtrlCInADumpLeavesTheTerminalAsItWas) {
    PtySession munto({});
    ASSERT_TRUE(munto.started());
    ASSERT_TRUE(munto.waitFor("munto> ")) << munto.shown();
    termios before = munto.settings();
    munto.type("rdump 0 FF\n");
    ASSERT_TRUE(munto.waitFor("00F0  ", 2)) << munto.shown();
    EXPECT_EQ(munto.settings().c_lflag & ICANON, 0u);
    munto.type("\x03");
    EXPECT_EQ(munto.waitExit(), -1 - SIGINT);
    termios after = munto.settings();
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO));
}

}  // namespace
}  // namespace kova::testsupport
