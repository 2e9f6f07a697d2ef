#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kova::munto {

// Somewhere text goes: the screen or a dump file.
class TextOut {
  public:
    virtual ~TextOut() = default;
    virtual void write(std::string_view text) = 0;
};

// One line of input as the command loop reads it.
struct InputLine {
    enum class Kind {
        line,     // text holds the line, without its newline
        tooLong,  // the line was longer than the limit; all of it was read and dropped
        end,      // no more input
    };
    Kind kind = Kind::end;
    std::string text;
};

// The debugger's console: the screen, command lines, and single key presses.
//
// On a terminal, keys are seen one by one while key mode is on (beginKeys/endKeys, nested),
// without echo and without waiting for Enter. Without a terminal (input from a pipe or a
// file) no key is ever pressed, so dumps never pause and never read input; a question that
// waits for one key takes its answer from the next input line instead.
class Console : public TextOut {
  public:
    // Reads the next line. A line of more than maxLength characters is read to its end and
    // reported as tooLong, so its rest never becomes the next command.
    virtual InputLine readLine(size_t maxLength) = 0;
    // Whether key presses can be seen (standard input is a terminal).
    virtual bool hasKeys() const = 0;
    // Takes a key pressed since the last look; waits up to waitMs for one. Nothing when no
    // key was pressed (always nothing without a terminal).
    virtual std::optional<char> takeKey(int waitMs) = 0;
    // Waits for one key, without echo. Without a terminal: the first character of the next
    // input line ('\n' for an empty line). Nothing at the end of input.
    virtual std::optional<char> waitKey() = 0;
    // Key mode, counted: the outermost endKeys returns the terminal to line reading.
    virtual void beginKeys() {}
    virtual void endKeys() {}
};

// Key mode for the life of a scope.
class KeyScope {
  public:
    explicit KeyScope(Console &console) : console_(console) { console_.beginKeys(); }
    ~KeyScope() { console_.endKeys(); }
    KeyScope(const KeyScope &) = delete;
    KeyScope &operator=(const KeyScope &) = delete;

  private:
    Console &console_;
};

}  // namespace kova::munto
