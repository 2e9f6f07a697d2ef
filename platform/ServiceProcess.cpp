#include "platform/ServiceProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/AtomicFile.h"

namespace kova::platform::service {

namespace fs = std::filesystem;

namespace {

void closeFd(int &fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

bool readExactly(int fd, void *buffer, size_t size) {
    auto *bytes = static_cast<char *>(buffer);
    while (size > 0) {
        ssize_t n = ::read(fd, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Only async-signal-safe calls from here on: the caller may have threads.
void writeInt(int fd, int value) {
    ssize_t ignored = ::write(fd, &value, sizeof value);
    (void)ignored;
}

[[noreturn]] void runProgram(const char *path, int inputFd, int outputFd, int execErrorFd) {
    ::dup2(inputFd, 0);
    ::dup2(outputFd, 1);
    ::dup2(outputFd, 2);
    // Only the exec error pipe stays open beside the standard streams, and it closes on exec.
    if (execErrorFd != 3) {
        ::dup3(execErrorFd, 3, O_CLOEXEC);
    }
    ::closefrom(4);
    // The daemon starts with the default dispositions and no blocked signals, whatever the
    // starting program had set.
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD, SIGQUIT, SIGUSR1, SIGUSR2}) {
        ::signal(sig, SIG_DFL);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    char *const argv[] = {const_cast<char *>(path), nullptr};
    ::execv(path, argv);
    writeInt(3, errno);
    ::_exit(127);
}

// The middle process: a session of its own, the daemon as its child, and then it waits for
// either the daemon's end (reported on statusFd) or the release (its release pipe closing).
[[noreturn]] void runWatcher(const char *path, int inputFd, int outputFd, int execErrorFd,
                             int statusFd, int releaseFd) {
    ::setsid();
    pid_t pid = ::fork();
    if (pid == 0) {
        runProgram(path, inputFd, outputFd, execErrorFd);
    }
    ::close(execErrorFd);
    writeInt(statusFd, pid < 0 ? -errno : pid);
    if (pid < 0) {
        ::_exit(1);
    }
    while (true) {
        struct pollfd release = {releaseFd, POLLIN, 0};
        int status = 0;
        if (::poll(&release, 1, 10) > 0) {
            ::waitpid(pid, &status, WNOHANG);  // a program that has just ended is reaped here
            ::_exit(0);
        }
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            writeInt(statusFd, status);
            ::_exit(0);
        }
    }
}

std::string describeStatus(int status) {
    if (WIFEXITED(status)) {
        return "exit status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "signal " + std::to_string(WTERMSIG(status));
    }
    return "wait status " + std::to_string(status);
}

bool executableFile(const fs::path &path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string readSmallFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::string content;
    std::getline(in, content, '\0');
    return content;
}

// The descriptors handed to the child processes are moved above the standard ones, so that
// putting the child's standard streams in place never overwrites one of them (a starting
// program may have closed its own standard input).
int moveHigh(int fd) {
    if (fd < 0) {
        return fd;
    }
    int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

bool makePipe(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    fds[0] = moveHigh(fds[0]);
    fds[1] = moveHigh(fds[1]);
    return fds[0] >= 0 && fds[1] >= 0;
}

}  // namespace

Result<DetachedProgram> DetachedProgram::launch(const fs::path &program,
                                                const fs::path &outputFile) {
    int input = moveHigh(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (input < 0) {
        return errnoError("cannot open /dev/null");
    }
    int output =
        moveHigh(::open(outputFile.c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (output < 0) {
        Error failure = errnoError("cannot open the output file " + outputFile.string());
        ::close(input);
        return failure;
    }
    int execError[2] = {-1, -1};
    int status[2] = {-1, -1};
    int release[2] = {-1, -1};
    if (!makePipe(execError) || !makePipe(status) || !makePipe(release)) {
        Error failure = errnoError("cannot create a pipe");
        for (int fd : {input, output, execError[0], execError[1], status[0], status[1], release[0],
                       release[1]}) {
            closeFd(fd);
        }
        return failure;
    }
    std::string path = program.string();
    pid_t watcher = ::fork();
    if (watcher == 0) {
        ::close(execError[0]);
        ::close(status[0]);
        ::close(release[1]);
        runWatcher(path.c_str(), input, output, execError[1], status[1], release[0]);
    }
    int forkErrno = errno;
    for (int fd : {input, output, execError[1], status[1], release[0]}) {
        closeFd(fd);
    }
    if (watcher < 0) {
        closeFd(execError[0]);
        closeFd(status[0]);
        closeFd(release[1]);
        errno = forkErrno;
        return errnoError("cannot start " + path);
    }

    DetachedProgram started(watcher, -1, status[0], release[1]);
    int pid = -1;
    if (!readExactly(started.statusFd_, &pid, sizeof pid) || pid <= 0) {
        closeFd(execError[0]);
        errno = pid < 0 ? -pid : EIO;
        return errnoError("cannot start " + path);
    }
    started.pid_ = pid;
    // The daemon's copy of the exec error pipe closes when exec succeeds; an errno comes
    // through when it fails.
    int execErrno = 0;
    bool execFailed = readExactly(execError[0], &execErrno, sizeof execErrno);
    closeFd(execError[0]);
    if (execFailed) {
        errno = execErrno;
        return errnoError("cannot run " + path);
    }
    return started;
}

DetachedProgram::DetachedProgram(DetachedProgram &&other) noexcept
    : watcher_(other.watcher_),
      pid_(other.pid_),
      statusFd_(other.statusFd_),
      releaseFd_(other.releaseFd_),
      ended_(std::move(other.ended_)) {
    other.watcher_ = -1;
    other.statusFd_ = -1;
    other.releaseFd_ = -1;
}

DetachedProgram::~DetachedProgram() {
    release();
}

std::optional<std::string> DetachedProgram::ended() {
    if (ended_ || statusFd_ < 0) {
        return ended_;
    }
    struct pollfd ready = {statusFd_, POLLIN, 0};
    if (::poll(&ready, 1, 0) > 0) {
        int status = 0;
        if (readExactly(statusFd_, &status, sizeof status)) {
            ended_ = describeStatus(status);
        } else {
            // The watcher went away without a word: it was killed, and the program may run
            // on unwatched. Nothing more can be learned here.
            closeFd(statusFd_);
        }
    }
    return ended_;
}

void DetachedProgram::release() {
    closeFd(releaseFd_);
    closeFd(statusFd_);
    if (watcher_ > 0) {
        while (::waitpid(watcher_, nullptr, 0) < 0 && errno == EINTR) {
        }
        watcher_ = -1;
    }
}

bool processAlive(pid_t pid) {
    if (pid <= 0) {
        return false;
    }
    std::string stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) {
        return false;
    }
    char state = stat[close + 2];
    return state != 'Z' && state != 'X' && state != 'x';
}

bool processRuns(pid_t pid, const std::string &program, const fs::path &programPath) {
    if (!processAlive(pid)) {
        return false;
    }
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    fs::path exe = fs::read_symlink(proc / "exe", ec);
    if (!ec) {
        std::string text = exe.string();
        const std::string deleted = " (deleted)";  // the file was replaced while it ran
        if (text.size() > deleted.size() &&
            text.compare(text.size() - deleted.size(), deleted.size(), deleted) == 0) {
            text.resize(text.size() - deleted.size());
        }
        exe = text;
        if (exe.filename() == program) {
            return true;
        }
        fs::path canonical = fs::weakly_canonical(programPath, ec);
        return !ec && !programPath.empty() && exe == canonical;
    }
    // Without the right to read the executable, the command name (the first 15 bytes of the
    // program's file name) has to do.
    std::string comm = readSmallFile(proc / "comm");
    if (!comm.empty() && comm.back() == '\n') {
        comm.pop_back();
    }
    return !comm.empty() && comm == program.substr(0, 15);
}

Status terminate(pid_t pid, uint32_t timeoutMs) {
    if (::kill(pid, SIGTERM) != 0) {
        if (errno == ESRCH) {
            return {};
        }
        // Waiting would only run into the time-out: the signal was never sent.
        return errnoError("cannot signal process " + std::to_string(pid));
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (processAlive(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return Error{winerror::kServiceRequestTimeout,
                         "process " + std::to_string(pid) + " did not end within " +
                             std::to_string(timeoutMs) + " ms"};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

bool socketAnswers(const fs::path &path) {
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    // The device protocol decides the socket type; either kind shows that the device is up.
    for (int type : {SOCK_STREAM, SOCK_SEQPACKET}) {
        int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        int result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        int err = errno;
        ::close(fd);
        if (result == 0) {
            return true;
        }
        if (err != EPROTOTYPE) {
            return false;
        }
    }
    return false;
}

std::optional<pid_t> readPidFile(const fs::path &file) {
    std::string text = readSmallFile(file);
    char *end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || end == text.c_str() || (*end != '\n' && *end != '\0') || value <= 0 ||
        value > 0x3FFFFFFF) {
        return std::nullopt;
    }
    return static_cast<pid_t>(value);
}

Status writePidFile(const fs::path &file, pid_t pid) {
    return replaceFileContent(file, std::to_string(pid) + "\n");
}

Result<fs::path> findProgram(const std::string &program) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    std::vector<fs::path> folders;
    if (!ec) {
        folders.push_back(self.parent_path());
    }
    if (const char *searchPath = std::getenv("PATH")) {
        std::string_view rest = searchPath;
        while (!rest.empty()) {
            size_t colon = rest.find(':');
            std::string_view folder = rest.substr(0, colon);
            if (!folder.empty()) {
                folders.emplace_back(folder);
            }
            rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
        }
    }
    for (const fs::path &folder : folders) {
        if (executableFile(folder / program)) {
            return folder / program;
        }
    }
    return Error{winerror::kFileNotFound,
                 "program " + program + " was found neither beside " +
                     (ec ? std::string("this program") : self.parent_path().string()) +
                     " nor on PATH"};
}

}  // namespace kova::platform::service
