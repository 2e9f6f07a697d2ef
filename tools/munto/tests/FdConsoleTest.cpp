// The console on file descriptors: whole lines from a pipe, and single keys from a terminal
// (a pseudo-terminal stands in for it).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <string>

#include "tools/munto/FdConsole.h"

namespace kova::munto {
namespace {

using Kind = InputLine::Kind;

// Owns both ends of one pipe and closes whichever are still open when it goes. A closed end is
// marked -1, so a test may close an end early and the destructor will not close the same
// descriptor number again.
class Pipe {
  public:
    Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    int readEnd() const { return fds_[0]; }
    int writeEnd() const { return fds_[1]; }
    void put(const std::string &text) {
        ASSERT_EQ(::write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void closeWrite() {
        if (fds_[1] >= 0) {
            ::close(fds_[1]);
            fds_[1] = -1;
        }
    }
    void closeRead() {
        if (fds_[0] >= 0) {
            ::close(fds_[0]);
            fds_[0] = -1;
        }
    }
    // What has been written to the pipe so far, without waiting.
    std::string available() {
        ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
        std::string text;
        char buffer[256];
        ssize_t n;
        // The read end was just made non-blocking, so an empty pipe makes read return -1 and a
        // drained one whose writer is gone returns 0; both end the loop. In blocking mode the last
        // read would hang while the write end is open.
        while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }

  private:
    int fds_[2] = {-1, -1};
};

class MuntoPipeConsole : public ::testing::Test {
  protected:
    // Declared before the console because members are built in this order: the descriptors must
    // exist when the console is given them, and they stay open until it is destroyed.
    Pipe in, out;
    FdConsole console{in.readEnd(), out.writeEnd()};
};

TEST_F(MuntoPipeConsole, ReadsWholeLinesToTheEnd) {
    // The empty text between two newlines has to come back as a line and not as the end, and
    // "last" counts as a line although no newline follows it. The end is asked for twice because
    // it must repeat.
    in.put("one\ntwo  words\n\nlast");
    in.closeWrite();
    const std::pair<Kind, std::string> expected[] = {
        {Kind::line, "one"}, {Kind::line, "two  words"},
        {Kind::line, ""},    {Kind::line, "last"},
        {Kind::end, ""},     {Kind::end, ""},
    };
    for (const auto &[kind, text] : expected) {
        InputLine line = console.readLine(511);
        EXPECT_EQ(line.kind, kind);
        EXPECT_EQ(line.text, text);
    }
}

TEST_F(MuntoPipeConsole, ALineOverTheLimitIsReadToItsEndAndRefused) {
    // With a limit of 10, the ten a's just fit, the eleven b's are one too many, and the c's run
    // into the end of input without a newline. "next" shows that the last b was swallowed with its
    // line instead of being handed out as a line of its own.
    in.put(std::string(10, 'a') + "\n" + std::string(11, 'b') + "\nnext\n" + std::string(40, 'c'));
    in.closeWrite();
    EXPECT_EQ(console.readLine(10).kind, Kind::line);
    InputLine line = console.readLine(10);
    EXPECT_EQ(line.kind, Kind::tooLong);
    EXPECT_EQ(console.readLine(10).text, "next");
    EXPECT_EQ(console.readLine(10).kind, Kind::tooLong);
    EXPECT_EQ(console.readLine(10).kind, Kind::end);
}

TEST_F(MuntoPipeConsole, OutputIsOnTheScreenBeforeEachRead) {
    console.write("munto> ");
    in.put("x\n");
    console.readLine(511);
    // Checked while the console still exists, so text sent out only by its destructor would fail
    // here.
    EXPECT_EQ(out.available(), "munto> ");
}

TEST_F(MuntoPipeConsole, NoKeysAndOneKeyAnswersComeFromTheNextLine) {
    EXPECT_FALSE(console.hasKeys());
    in.put("yes please\nshow card\n\n");
    in.closeWrite();
    // Lines are already waiting in the pipe, yet takeKey gives nothing and uses none of them up.
    EXPECT_EQ(console.takeKey(0), std::nullopt);
    // Off a terminal, waitKey takes a whole line and answers with its first character, so "
    // please" does not leak into the next readLine. An empty line answers as a newline.
    EXPECT_EQ(console.waitKey(), 'y');
    EXPECT_EQ(console.readLine(511).text, "show card");
    EXPECT_EQ(console.waitKey(), '\n');
    EXPECT_EQ(console.waitKey(), std::nullopt);
}

class MuntoTerminalConsole : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
    void TearDown() override {
        if (master >= 0) {
            ::close(master);
        }
        ::close(slave);
    }
    // Bytes written to the master arrive on the slave as if typed at a keyboard.
    void type(const std::string &keys) {
        ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    bool canonical() {
        termios settings{};
        EXPECT_EQ(::tcgetattr(slave, &settings), 0);
        return (settings.c_lflag & ICANON) && (settings.c_lflag & ECHO);
    }

    int master = -1;
    int slave = -1;
};

TEST_F(MuntoTerminalConsole, KeyModeIsCountedAndRestoresTheTerminal) {
    {
        FdConsole console(slave, slave);
        EXPECT_TRUE(console.hasKeys());
        EXPECT_TRUE(canonical());
        console.beginKeys();
        console.beginKeys();
        EXPECT_FALSE(canonical());
        // Only the outermost endKeys switches the terminal back; this one just lowers the count
        // from 2 to 1.
        console.endKeys();
        EXPECT_FALSE(canonical());
        console.endKeys();
        EXPECT_TRUE(canonical());
        console.beginKeys();
    }
    // Gone while in key mode: the terminal is given back as it was.
    EXPECT_TRUE(canonical());
}

TEST_F(MuntoTerminalConsole, KeysOneByOneWithoutEnter) {
    FdConsole console(slave, slave);
    KeyScope keys(console);
    EXPECT_EQ(console.takeKey(0), std::nullopt);
    // No newline is sent, so the keys get through only because key mode has turned line editing
    // off.
    type("kq");
    EXPECT_EQ(console.takeKey(2000), 'k');
    EXPECT_EQ(console.waitKey(), 'q');
    EXPECT_EQ(console.takeKey(0), std::nullopt);
}

TEST_F(MuntoTerminalConsole, LinesAreReadAsTheTerminalEditsThem) {
    FdConsole console(slave, slave);
    // 0x7F is the terminal's erase key: "shw" loses its w, and "ow card" completes "show card".
    // The console must not be in key mode here, or the terminal would not do the editing.
    type("shw\x7Fow card\n");
    InputLine line = console.readLine(511);
    EXPECT_EQ(line.kind, Kind::line);
    EXPECT_EQ(line.text, "show card");
}

TEST_F(MuntoTerminalConsole, AKeyTypedAheadOfTheLineIsSeenInKeyMode) {
    FdConsole console(slave, slave);
    // The x has no newline after it, so the terminal still holds it when the line is read.
    // Entering key mode must not flush pending input, or the x would be lost.
    type("dump\nx");
    EXPECT_EQ(console.readLine(511).text, "dump");
    KeyScope keys(console);
    EXPECT_EQ(console.takeKey(2000), 'x');
}

TEST_F(MuntoTerminalConsole, AHungUpTerminalEndsTheWaitForKeys) {
    FdConsole console(slave, slave);
    KeyScope keys(console);
    ::close(master);
    master = -1;
    // A hang-up gives the key '\0' and not an empty result, which lets a loop that polls for keys
    // tell it from "nothing pressed yet". waitKey reports it as no key.
    EXPECT_EQ(console.takeKey(2000), '\0');
    EXPECT_EQ(console.waitKey(), std::nullopt);
}

}  // namespace
}  // namespace kova::munto
