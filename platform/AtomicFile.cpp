#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/Clock.h"

namespace kova::platform {

namespace fs = std::filesystem;

namespace {

// A temporary name must stay within the 255 bytes of a file name: a long file name is cut in
// its temporary names (its stale ones are still told apart by the rest of the prefix).
constexpr size_t kNameKeptInTemporary = 200;
constexpr const char *kTemporaryMark = ".kovatmp-";

// The file a write really changes: a symbolic link's final target, for links of the caller or
// root only.
Result<fs::path> resolveTarget(const fs::path &file) {
    fs::path target = file;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info{};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return target;  // a missing file is made new; anything else is replaced
        }
        if (info.st_uid != ::geteuid() && info.st_uid != 0) {
            return Error{winerror::kAccessDenied,
                         "refusing to write " + file.string() + ": " + target.string() +
                             " is a symbolic link of user " + std::to_string(info.st_uid)};
        }
        std::error_code ec;
        fs::path next = fs::read_symlink(target, ec);
        if (ec) {
            return Error{winErrorFromErrno(ec.value()),
                         "cannot read the link " + target.string() + ": " + ec.message()};
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return Error{winerror::kInvalidName, "cannot write " + file.string() +
                                             ": too many symbolic links on the way"};
}

bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        content.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Writes the content to the open temporary file, then renames it over the target and flushes
// the folder so that the rename itself survives a crash.
Status finishReplacement(int fd, const std::string &tempName, const fs::path &target,
                         const fs::path &folder, std::string_view content) {
    mode_t mode = 0644;
    struct stat old{};
    if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
    }
    bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, content) && ::fsync(fd) == 0;
    Error failure = written ? Error{} : errnoError("cannot write " + target.string());
    ::close(fd);
    if (!written) {
        ::unlink(tempName.c_str());
        return failure;
    }
    if (::rename(tempName.c_str(), target.c_str()) != 0) {
        failure = errnoError("cannot replace " + target.string());
        ::unlink(tempName.c_str());
        return failure;
    }
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

fs::path folderOf(const fs::path &target) {
    return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

// The writer's process id in a temporary name that begins with prefix; 0 when there is none.
pid_t writerOf(std::string_view name, std::string_view prefix) {
    if (name.substr(0, prefix.size()) != prefix) {
        return 0;
    }
    name.remove_prefix(prefix.size());
    size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9) {
        return 0;
    }
    pid_t pid = 0;
    for (char c : name.substr(0, dash)) {
        if (c < '0' || c > '9') {
            return 0;
        }
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// Removes the temporary files of earlier replacements of the same file whose writer has
// ended (killed between creating and renaming): only regular files of the caller.
void removeStaleTemporaries(const fs::path &folder, const std::string &prefix) {
    DIR *dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        pid_t writer = writerOf(entry->d_name, prefix);
        if (writer <= 0 || ::kill(writer, 0) == 0 || errno != ESRCH) {
            continue;  // not a temporary of this file, or its writer may still be at work
        }
        struct stat info{};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

}  // namespace

std::string temporaryPrefix(const fs::path &fileName) {
    // Built front to back by appending: prepending to a temporary string (operator+ of a
    // literal and an rvalue string) inserts at offset 0, which GCC 12 at -O3 misreads as an
    // overlapping copy (a false -Wrestrict).
    std::string prefix = ".";
    prefix += fileName.filename().string().substr(0, kNameKeptInTemporary);
    prefix += kTemporaryMark;
    return prefix;
}

Status replaceFileContent(const fs::path &file, std::string_view content) {
    auto target = resolveTarget(file);
    if (!target) {
        return target.error();
    }
    fs::path folder = folderOf(*target);
    const std::string prefix = temporaryPrefix(*target);
    removeStaleTemporaries(folder, prefix);
    // mkstemp creates the name with O_EXCL: a name that exists in any form, a link included,
    // is never opened.
    std::string tempName =
        (folder / (prefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    int fd = ::mkostemp(tempName.data(), O_CLOEXEC);
    if (fd < 0) {
        return errnoError("cannot create a file in " + folder.string());
    }
    return finishReplacement(fd, tempName, *target, folder, content);
}

Result<FileLock> FileLock::acquire(const fs::path &lockFile, uint32_t timeoutMs) {
    int fd = ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    0600);
    if (fd < 0) {
        if (errno == ELOOP) {
            return Error{winerror::kAccessDenied,
                         "refusing to use lock file " + lockFile.string() +
                             ": it is a symbolic link"};
        }
        return errnoError("cannot open lock file " + lockFile.string());
    }
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return Error{winerror::kAccessDenied,
                     "refusing to use lock file " + lockFile.string() +
                         ": it is not a regular file of this user"};
    }
    // A lock file made by an earlier version may still be readable by others.
    if ((info.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
        Error failure = errnoError("cannot restrict lock file " + lockFile.string());
        ::close(fd);
        return failure;
    }
    constexpr uint32_t kRetryMs = 10;
    const uint32_t start = clock().tickCount();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            Error failure = errnoError("cannot lock " + lockFile.string());
            ::close(fd);
            return failure;
        }
        if (clock().tickCount() - start >= timeoutMs) {
            ::close(fd);
            return Error{winerror::kWaitTimeout,
                         "another process holds the lock " + lockFile.string() +
                             "; gave up waiting after " + std::to_string(timeoutMs) + " ms"};
        }
        clock().sleep(kRetryMs);
    }
    return FileLock(fd);
}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        ::close(fd_);  // closing the last descriptor releases the lock
    }
}

}  // namespace kova::platform
