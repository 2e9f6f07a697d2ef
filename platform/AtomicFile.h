#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Result.h"

namespace kova::platform {

// Replaces the content of a file as a whole: the bytes go to a new file in the same folder,
// which is flushed to disk and then renamed over the old one, so a reader or a crash sees
// either the old content or the new, never a mix. A new file gets mode 0644.
//
// The new file is created under a fresh random name (".NAME.kovatmp-PID-XXXXXX", PID the
// writer's process id) that did not exist before, so nothing planted in the folder can
// redirect the write. A writer killed between creating and renaming leaves its file behind;
// the next replacement of the same file removes those whose writer process has ended.
//
// A symbolic link at the file's place is followed to its target, which is replaced while the
// link stays, but only a link that belongs to the caller or to root: another user's link is
// refused, so nobody can point a privileged writer at a file of their choosing.
Status replaceFileContent(const std::filesystem::path &file, std::string_view content);

// The prefix of the temporary names of replaceFileContent() for a file named fileName.
std::string temporaryPrefix(const std::filesystem::path &fileName);

// An exclusive flock on a lock file, held while the object lives. The lock file is created
// when missing (its folder must exist) with mode 0600, so that no other user can open it and
// hold the lock, and it is opened without following a symbolic link; an existing lock file
// that is not a regular file owned by the caller is refused. A lock another process holds is
// waited for at most timeoutMs (on the platform clock), then kWaitTimeout with a message that
// names the lock file.
class FileLock {
public:
    static constexpr uint32_t kDefaultWaitMs = 5000;

    static Result<FileLock> acquire(const std::filesystem::path &lockFile,
                                    uint32_t timeoutMs = kDefaultWaitMs);
    FileLock(FileLock &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock &operator=(FileLock &&) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace kova::platform
