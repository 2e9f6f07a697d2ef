#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace kova::platform {

namespace fs = std::filesystem;

namespace {

// The file a write really changes: a symbolic link's final target.
fs::path resolveTarget(const fs::path &file) {
    std::error_code ec;
    fs::path target = file;
    for (int hops = 0; hops < 40 && fs::is_symlink(target, ec); ++hops) {
        fs::path next = fs::read_symlink(target, ec);
        if (ec) {
            break;
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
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
    if (::stat(target.c_str(), &old) == 0) {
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

}  // namespace

Status replaceFileContent(const fs::path &file, std::string_view content) {
    fs::path target = resolveTarget(file);
    fs::path folder = folderOf(target);
    std::string tempName = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(tempName.data());
    if (fd < 0) {
        return errnoError("cannot create a file in " + folder.string());
    }
    return finishReplacement(fd, tempName, target, folder, content);
}

Status replaceLockedFileContent(const fs::path &file, std::string_view content) {
    fs::path target = resolveTarget(file);
    fs::path folder = folderOf(target);
    std::string tempName = target.string() + ".new";
    int fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errnoError("cannot write " + target.string());
    }
    return finishReplacement(fd, tempName, target, folder, content);
}

Result<FileLock> FileLock::acquire(const fs::path &lockFile) {
    std::error_code ec;
    fs::create_directories(lockFile.parent_path(), ec);
    int fd = ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errnoError("cannot open lock file " + lockFile.string());
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            Error failure = errnoError("cannot lock " + lockFile.string());
            ::close(fd);
            return failure;
        }
    }
    return FileLock(fd);
}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        ::close(fd_);  // closing the last descriptor releases the lock
    }
}

}  // namespace kova::platform
