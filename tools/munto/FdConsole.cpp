#include "tools/munto/FdConsole.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace kova::munto {

namespace {

constexpr size_t kOutputChunk = 4096;

// The terminal's own settings, for the signal handler: a signal that ends the program while
// the terminal takes single keys must not leave the user's shell without echo.
int gTerminalFd = -1;
termios gTerminalSettings{};

void restoreTerminalAndDie(int signalNumber) {
    if (gTerminalFd >= 0) {
        ::tcsetattr(gTerminalFd, TCSANOW, &gTerminalSettings);
    }
    // SA_RESETHAND has put back the default action; the signal is delivered again when the
    // handler returns, and ends the program as it would have.
    ::raise(signalNumber);
}

void installRestoringHandlers(int fd, const termios &settings) {
    gTerminalFd = fd;
    gTerminalSettings = settings;
    struct sigaction action {};
    action.sa_handler = restoreTerminalAndDie;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction previous {};
        // A signal the caller ignores (nohup) stays ignored.
        if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            ::sigaction(signalNumber, &action, nullptr);
        }
    }
}

}  // namespace

FdConsole::FdConsole(int in, int out) : in_(in), out_(out) {
    if (::isatty(in_) && ::tcgetattr(in_, &saved_) == 0) {
        terminal_ = true;
        installRestoringHandlers(in_, saved_);
    }
}

FdConsole::~FdConsole() {
    flush();
    if (terminal_ && keyDepth_ > 0) {
        ::tcsetattr(in_, TCSANOW, &saved_);
    }
    if (terminal_ && gTerminalFd == in_) {
        gTerminalFd = -1;
    }
}

void FdConsole::write(std::string_view text) {
    output_.append(text);
    if (output_.size() >= kOutputChunk) {
        flush();
    }
}

void FdConsole::flush() {
    size_t at = 0;
    while (at < output_.size()) {
        ssize_t n = ::write(out_, output_.data() + at, output_.size() - at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // the screen is gone; what is left cannot be shown anywhere
        }
        at += static_cast<size_t>(n);
    }
    output_.clear();
}

int FdConsole::nextByte(int timeoutMs) {
    if (inputAt_ < input_.size()) {
        return static_cast<unsigned char>(input_[inputAt_++]);
    }
    if (ended_) {
        return kEnd;
    }
    flush();
    input_.clear();
    inputAt_ = 0;
    if (timeoutMs >= 0) {
        pollfd wanted{in_, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&wanted, 1, timeoutMs);
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) {
            return kNone;
        }
    }
    // In key mode one byte at a time, so that keys typed ahead stay with the terminal.
    char buffer[4096];
    size_t wanted = keyDepth_ > 0 ? 1 : sizeof buffer;
    ssize_t n;
    do {
        n = ::read(in_, buffer, wanted);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        ended_ = true;
        return kEnd;
    }
    input_.assign(buffer, static_cast<size_t>(n));
    inputAt_ = 1;
    return static_cast<unsigned char>(input_[0]);
}

InputLine FdConsole::readLine(size_t maxLength) {
    InputLine line;
    line.kind = InputLine::Kind::line;
    bool any = false;
    for (;;) {
        int byte = nextByte(-1);
        if (byte == kEnd) {
            if (!any) {
                line.kind = InputLine::Kind::end;
            }
            return line;
        }
        any = true;
        if (byte == '\n') {
            return line;
        }
        if (line.text.size() < maxLength) {
            line.text += static_cast<char>(byte);
        } else {
            line.kind = InputLine::Kind::tooLong;
        }
    }
}

std::optional<char> FdConsole::takeKey(int waitMs) {
    if (!terminal_) {
        return std::nullopt;
    }
    int byte = nextByte(waitMs < 0 ? 0 : waitMs);
    if (byte == kNone) {
        return std::nullopt;
    }
    if (byte == kEnd) {
        return '\0';
    }
    return static_cast<char>(byte);
}

std::optional<char> FdConsole::waitKey() {
    if (!terminal_) {
        InputLine line = readLine(1);
        if (line.kind == InputLine::Kind::end) {
            return std::nullopt;
        }
        return line.text.empty() ? '\n' : line.text[0];
    }
    beginKeys();
    int byte = nextByte(-1);
    endKeys();
    if (byte == kEnd) {
        return std::nullopt;
    }
    return static_cast<char>(byte);
}

void FdConsole::beginKeys() {
    if (!terminal_ || keyDepth_++ > 0) {
        return;
    }
    flush();
    termios keys = saved_;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    ::tcsetattr(in_, TCSANOW, &keys);
}

void FdConsole::endKeys() {
    if (!terminal_ || keyDepth_ == 0 || --keyDepth_ > 0) {
        return;
    }
    flush();
    ::tcsetattr(in_, TCSANOW, &saved_);
}

}  // namespace kova::munto
