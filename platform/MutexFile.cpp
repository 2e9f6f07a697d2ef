#include "platform/MutexFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Paths.h"
#include "platform/SystemGroup.h"

namespace kova::platform {

using mutexfile::Layout;

namespace {

constexpr mode_t kFileMode = 0660;

// Closes a descriptor when the scope ends.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

enum class Found { MutexFile, Missing, Other, Error };

// Opens the file at `path` without following a symbolic link (O_NONBLOCK so that a pipe
// put there cannot hold the open) and says what it is.
Found inspect(const std::string &path, Fd &fd) {
    fd.reset(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return Found::Missing;
        }
        return errno == ELOOP ? Found::Other : Found::Error;
    }
    struct stat info{};
    if (::fstat(fd.get(), &info) != 0) {
        return Found::Error;
    }
    if (!S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(sizeof(Layout))) {
        return Found::Other;
    }
    mutexfile::MutexHeader header{};
    if (::pread(fd.get(), &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        return Found::Error;
    }
    bool ours = header.magic == mutexfile::kMagic && header.version == mutexfile::kVersion &&
                header.slotCount == static_cast<uint32_t>(mutexfile::kSlotCount) &&
                header.size == sizeof(Layout);
    return ours ? Found::MutexFile : Found::Other;
}

Layout *mapLayout(int fd) {
    void *at = ::mmap(nullptr, sizeof(Layout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return at == MAP_FAILED ? nullptr : static_cast<Layout *>(at);
}

bool initGate(pthread_mutex_t *mutex) {
    pthread_mutexattr_t attr;
    if (::pthread_mutexattr_init(&attr) != 0) {
        return false;
    }
    bool ok = ::pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
              ::pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
              ::pthread_mutex_init(mutex, &attr) == 0;
    ::pthread_mutexattr_destroy(&attr);
    return ok;
}

// Fills a zeroed mapping: the mutexes and the empty queue first, the header last.
bool initialise(Layout &layout) {
    if (!initGate(&layout.guard)) {
        return false;
    }
    layout.tail.store(mutexfile::kNoSlot);
    for (mutexfile::Slot &slot : layout.slots) {
        if (!initGate(&slot.gate)) {
            return false;
        }
        slot.state.store(mutexfile::kFree);
        slot.pred.store(mutexfile::kNoSlot);
    }
    layout.header = {mutexfile::kMagic, mutexfile::kVersion,
                     static_cast<uint32_t>(mutexfile::kSlotCount), sizeof(Layout)};
    return true;
}

// Makes a complete mutex file under a temporary name in the run folder and renames it to
// `path`, replacing whatever is there. Called with the run folder locked.
Status createInPlace(const std::string &path, const std::string &name) {
    std::string temp = (paths::runDir() / ("." + name + ".XXXXXX")).string();
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return errnoError("cannot create the file of mutex " + name);
    }
    auto fail = [&](const char *what) {
        Error error = errnoError(std::string(what) + " the file of mutex " + name);
        ::unlink(temp.c_str());
        return error;
    };
    if (::ftruncate(fd.get(), sizeof(Layout)) != 0) {
        return fail("cannot size");
    }
    Layout *layout = mapLayout(fd.get());
    if (layout == nullptr) {
        return fail("cannot map");
    }
    bool ready = initialise(*layout);
    ::munmap(layout, sizeof(Layout));
    if (!ready) {
        errno = EINVAL;
        return fail("cannot initialise");
    }
    if (::fchmod(fd.get(), kFileMode) != 0) {
        return fail("cannot set the mode of");
    }
    // The group lets its members use the mutex; failing to set it leaves the file to its
    // owner, as with the run folder.
    giveToSystemGroup(fd.get());
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        return fail("cannot put in place");
    }
    return {};
}

}  // namespace

Result<std::unique_ptr<MutexFile>> MutexFile::open(const std::string &name) {
    if (!paths::ensureRunDir()) {
        return errnoError("cannot create " + paths::runDir().string());
    }
    const std::string path = paths::mutexLockFile(name).string();
    Fd fd;
    Found found = inspect(path, fd);
    if (found == Found::Missing || found == Found::Other) {
        // Make or replace the file with the run folder locked, looking again first: another
        // process may have made it meanwhile, and a mutex file is never replaced.
        Fd dir(::open(paths::runDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() < 0 || ::flock(dir.get(), LOCK_EX) != 0) {
            return errnoError("cannot lock " + paths::runDir().string());
        }
        found = inspect(path, fd);
        if (found == Found::Missing || found == Found::Other) {
            if (Status made = createInPlace(path, name); !made) {
                return made.error();
            }
            found = inspect(path, fd);
        }
    }
    if (found == Found::Error) {
        return errnoError("cannot open the file of mutex " + name);
    }
    if (found != Found::MutexFile) {
        return Error{winerror::kInvalidData, path + " is not the file of a named mutex"};
    }
    Layout *layout = mapLayout(fd.get());
    if (layout == nullptr) {
        return errnoError("cannot map the file of mutex " + name);
    }
    return std::unique_ptr<MutexFile>(new MutexFile(layout));
}

MutexFile::~MutexFile() { ::munmap(layout_, sizeof(Layout)); }

}  // namespace kova::platform
