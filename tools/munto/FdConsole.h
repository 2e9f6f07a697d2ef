#pragma once

#include <termios.h>

#include <string>

#include "tools/munto/Console.h"

namespace kova::munto {

// The console on file descriptors: standard input and output for the program, a pipe or a
// pseudo-terminal in tests.
//
// When the input is a terminal, lines are read as the terminal edits them (canonical mode)
// and key mode switches it to single keys without echo, restoring its settings at the end
// of key mode, when the console goes away, and when a signal ends the program meanwhile.
// When it is not, every read takes whole lines, and no key is ever seen.
//
// Output is kept in a buffer and written out before every read and wait, so a prompt is
// always on the screen before the program waits.
class FdConsole : public Console {
  public:
    FdConsole(int in, int out);
    ~FdConsole() override;
    FdConsole(const FdConsole &) = delete;
    FdConsole &operator=(const FdConsole &) = delete;

    void write(std::string_view text) override;
    void flush();

    InputLine readLine(size_t maxLength) override;
    bool hasKeys() const override { return terminal_; }
    // At the end of input a terminal reports a key ('\0'), so that whoever waits for keys goes
    // on to waitKey and learns of the end there.
    std::optional<char> takeKey(int waitMs) override;
    std::optional<char> waitKey() override;
    void beginKeys() override;
    void endKeys() override;

  private:
    static constexpr int kEnd = -1;
    static constexpr int kNone = -2;
    // The next input byte, waiting at most timeoutMs (-1: as long as it takes); kEnd at the
    // end of input, kNone when the time ran out.
    int nextByte(int timeoutMs);

    int in_;
    int out_;
    bool terminal_ = false;
    termios saved_{};
    int keyDepth_ = 0;
    bool ended_ = false;
    std::string input_;
    size_t inputAt_ = 0;
    std::string output_;
};

}  // namespace kova::munto
