#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include "platform/Clock.h"
#include "platform/Paths.h"

namespace kova::platform {

// The state of one name in this process, shared by every NamedMutex opened with it: the lock
// file, and which thread of the process holds the lock how many times. The lock file is
// opened once per process because flock belongs to the open file: two descriptors of one
// process would exclude each other, one descriptor shared would not.
struct NamedMutex::Shared {
    std::string name;
    int fd = -1;
    std::mutex guard;
    std::thread::id owner;  // default id: nobody
    uint32_t depth = 0;

    ~Shared() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

namespace {

std::mutex registryGuard;
std::map<std::string, std::weak_ptr<NamedMutex::Shared>> openNames;

bool validName(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

Result<NamedMutex> NamedMutex::open(const std::string &name) {
    if (!validName(name)) {
        return Error{winerror::kInvalidName, "invalid mutex name: " + name};
    }
    std::lock_guard lock(registryGuard);
    if (auto existing = openNames[name].lock()) {
        return NamedMutex(existing);
    }
    if (!paths::ensureRunDir()) {
        return errnoError("cannot create " + paths::runDir().string());
    }
    std::string file = paths::mutexLockFile(name).string();
    // Read-only is enough to flock, and mode 0444 lets every account wait and release while
    // none can change the file.
    int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0444);
    if (fd < 0) {
        return errnoError("cannot open the lock file of mutex " + name);
    }
    auto shared = std::make_shared<Shared>();
    shared->name = name;
    shared->fd = fd;
    openNames[name] = shared;
    return NamedMutex(shared);
}

NamedMutex::NamedMutex(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
NamedMutex::NamedMutex(NamedMutex &&) noexcept = default;
NamedMutex &NamedMutex::operator=(NamedMutex &&) noexcept = default;
NamedMutex::~NamedMutex() = default;

const std::string &NamedMutex::name() const { return shared_->name; }

WaitResult NamedMutex::wait(uint32_t timeoutMs) {
    Shared &s = *shared_;
    const auto me = std::this_thread::get_id();
    Clock &time = clock();
    const uint32_t start = time.tickCount();
    uint32_t pause = 1;
    // Poll with a short back-off until the lock is ours or the time is up. The waits go
    // through the platform clock, so a test's manual clock bounds them without real sleeps.
    // A lock whose owner process died was released by the kernel and is simply acquired.
    for (;;) {
        {
            std::lock_guard lock(s.guard);
            if (s.owner == me) {
                ++s.depth;
                return WaitResult::Acquired;
            }
            if (s.owner == std::thread::id()) {
                if (::flock(s.fd, LOCK_EX | LOCK_NB) == 0) {
                    s.owner = me;
                    s.depth = 1;
                    return WaitResult::Acquired;
                }
                if (errno != EWOULDBLOCK && errno != EINTR) {
                    return WaitResult::Failed;
                }
            }
        }
        uint32_t elapsed = time.tickCount() - start;
        if (timeoutMs != kInfiniteWait && elapsed >= timeoutMs) {
            return WaitResult::TimedOut;
        }
        uint32_t left = timeoutMs == kInfiniteWait ? pause : timeoutMs - elapsed;
        time.sleep(std::min(pause, left));
        pause = std::min<uint32_t>(pause * 2, 10);
    }
}

bool NamedMutex::release() {
    Shared &s = *shared_;
    std::lock_guard lock(s.guard);
    if (s.owner != std::this_thread::get_id() || s.depth == 0) {
        return false;
    }
    if (--s.depth == 0) {
        ::flock(s.fd, LOCK_UN);
        s.owner = std::thread::id();
    }
    return true;
}

}  // namespace kova::platform
